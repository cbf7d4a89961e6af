// The per-frame loop every effect's processing runs in, and the one way an
// effect says whether a block replaces its outputs or adds to them.
#pragma once

#include "frame/vst2.h"

// What a render does with the output buffers: processReplacing replaces
// them; an accumulating process that renders adds to what they hold.
enum class Write { replace, add };

// One output frame.
struct StereoSample {
    float left;
    float right;
};

// Calls frame(inLeft, inRight) for each frame of a stereo block, in order,
// and writes the StereoSample it returns into the outputs as `write` says.
// The inputs of a frame are read before its outputs are written, so the host
// may pass the same buffers for both. A block of 0 or fewer frames, or one
// with a missing buffer, does nothing.
template <typename Frame>
[[gnu::always_inline]] inline void renderFrames(float** inputs, float** outputs, VstInt32 frames, Write write,
                                                Frame&& frame) {
    if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    if (!inLeft || !inRight || !outLeft || !outRight) return;
    // Two loops rather than a test per sample.
    if (write == Write::add) {
        for (VstInt32 i = 0; i < frames; ++i) {
            const StereoSample out = frame(inLeft[i], inRight[i]);
            outLeft[i] += out.left;
            outRight[i] += out.right;
        }
    } else {
        for (VstInt32 i = 0; i < frames; ++i) {
            const StereoSample out = frame(inLeft[i], inRight[i]);
            outLeft[i] = out.left;
            outRight[i] = out.right;
        }
    }
}
