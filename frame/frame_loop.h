// The per-frame loop every effect's processing runs in.
#pragma once

#include "frame/vst2.h"

// Calls frame(inLeft, inRight, outLeft, outRight) for each frame of a stereo
// block, in order. The inputs are read before the outputs are written, so the
// host may pass the same buffers for both. A block of 0 or fewer frames, or
// one with a missing buffer, does nothing.
template <typename Frame>
void forEachFrame(float** inputs, float** outputs, VstInt32 frames, Frame&& frame) {
    if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
    const float* inLeft = inputs[0];
    const float* inRight = inputs[1];
    float* outLeft = outputs[0];
    float* outRight = outputs[1];
    if (!inLeft || !inRight || !outLeft || !outRight) return;
    for (VstInt32 i = 0; i < frames; ++i) frame(inLeft[i], inRight[i], outLeft[i], outRight[i]);
}
