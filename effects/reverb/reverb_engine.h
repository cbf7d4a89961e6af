// The reverberator of Ketterhollow Quorim: both inputs summed to one feed,
// eight damped feedback combs per channel in parallel, then four all-passes in
// series. The right channel's lines are 23 samples longer than the left's so
// the two sides decorrelate. Delay lengths are fixed sample counts: the sound
// does not depend on the host's sample rate.
#pragma once

#include <cstdint>
#include <cstring>

#include "effectlib/parameter_ramp.h"
#include "frame/frame_loop.h"
#include "frame/vst2.h"

// Zeros and denormals (all exponent bits clear) become +0.0, so a decaying
// tail ends in exact silence instead of lingering in slow subnormal numbers.
inline float flushDenormal(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) == 0 ? 0.0f : x;
}

// The sixteen feedback combs, left 0..7 then right 0..7, each with a one-pole
// low-pass (the damping) in its loop. Held as arrays, not one record per comb,
// so that four combs can step side by side in one vector register.
struct CombBank {
    static constexpr int kLines = 16;
    alignas(16) float filterState[kLines] = {};
    float* buffer[kLines] = {};
    int32_t size[kLines] = {};
    int32_t index[kLines] = {};
};

// A Schroeder all-pass: its direct path passes -x, so four in series leave
// the sign of a first arrival unchanged.
struct AllpassFilter {
    static constexpr float kFeedback = 0.5f;

    float* buffer = nullptr;
    int32_t size = 0;
    int32_t index = 0;

    // One frame: x in, the output back; `sample` is the line's sample at the
    // frame's position.
    static float step(float& sample, float x) {
        const float b = flushDenormal(sample);
        sample = x + b * kFeedback;
        return b - x;
    }
};

struct CombFrameLaws;

// The plug-in's ramps; the engine advances each once per frame.
struct ReverbRamps {
    ParameterRamp& dry;
    ParameterRamp& depth;
    ParameterRamp& brightness;
};

// Not thread-safe: every member is read and written by one thread at a time
// (the constructor, then the audio thread).
class ReverbEngine {
public:
    static constexpr int kCombCount = 8;
    static constexpr int kAllpassCount = 4;
    static constexpr int32_t kRightSpreadSamples = 23;
    static constexpr int32_t kDelayMemorySamples = 25450;

    ReverbEngine();
    // The filters point into this object's own delay memory.
    ReverbEngine(const ReverbEngine&) = delete;
    ReverbEngine& operator=(const ReverbEngine&) = delete;

    void setRoomSize(float size);
    void setDamping(float amount);
    void setWetLevel(float level);
    void setWidth(float newWidth);
    void setKneeThreshold(float threshold);
    void setKneeLevel(float level);

    // Zeros every delay line; filter states and positions stay.
    void clearBuffers();

    // Replacing writes dry x dry gain + wet; adding adds the wet part alone,
    // while the dry ramp still advances.
    void processBlock(float** inputs, float** outputs, VstInt32 frames, const ReverbRamps& ramps, Write write);

private:
    void updateCoefficients();
    void clearAfterNonFinite();
    // Frames [from, to) of a piece of the block through the combs and
    // all-passes; `laws` holds what the combs need of each frame.
    void runNetwork(const CombFrameLaws* laws, VstInt32 from, VstInt32 to, float* wetLeft, float* wetRight);
    void rewindLines(VstInt32 frames);

    float inputGain = 0.015f;
    float roomSize = 0.0f;
    float damping = 0.0f;
    float wet = 0.0f;
    float wet1 = 0.0f;  // own-channel wet gain
    float wet2 = 0.0f;  // cross-channel wet gain
    float width = 0.0f;
    float kneeThreshold = 1.0f;
    float kneeLevel = 1.0f;
    CombBank combs;
    AllpassFilter leftAllpasses[kAllpassCount];
    AllpassFilter rightAllpasses[kAllpassCount];
    float delayMemory[kDelayMemorySamples];
};
