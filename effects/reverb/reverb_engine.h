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

// The loop coefficients all sixteen combs share; they change together.
struct CombTuning {
    float feedback = 0.0f;
    float damp1 = 0.0f;  // weight of the previous filter state (the damping)
    float damp2 = 1.0f;  // weight of the new sample, 1 - damp1
};

// A feedback comb with a one-pole low-pass (the damping) in its loop.
struct CombFilter {
    float filterState = 0.0f;
    float* buffer = nullptr;
    int32_t size = 0;
    int32_t index = 0;

    float process(float x, const CombTuning& tuning) {
        const float y = flushDenormal(buffer[index]);
        filterState = flushDenormal(y * tuning.damp2 + filterState * tuning.damp1);
        buffer[index] = x + filterState * tuning.feedback;
        if (++index >= size) index = 0;
        return y;
    }
};

// A Schroeder all-pass: its direct path passes -x, so four in series leave
// the sign of a first arrival unchanged.
struct AllpassFilter {
    static constexpr float kFeedback = 0.5f;

    float* buffer = nullptr;
    int32_t size = 0;
    int32_t index = 0;

    float process(float x) {
        const float b = flushDenormal(buffer[index]);
        buffer[index] = x + b * kFeedback;
        if (++index >= size) index = 0;
        return b - x;
    }
};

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

    float inputGain = 0.015f;
    float roomSize = 0.0f;
    float damping = 0.0f;
    float wet = 0.0f;
    float wet1 = 0.0f;  // own-channel wet gain
    float wet2 = 0.0f;  // cross-channel wet gain
    float width = 0.0f;
    float kneeThreshold = 1.0f;
    float kneeLevel = 1.0f;
    CombTuning combTuning;
    CombFilter leftCombs[kCombCount];
    CombFilter rightCombs[kCombCount];
    AllpassFilter leftAllpasses[kAllpassCount];
    AllpassFilter rightAllpasses[kAllpassCount];
    float delayMemory[kDelayMemorySamples];
};
