// Ketterhollow Quorim: a stereo reverb with ten named room models, a dry
// level, a depth for the reverberated signal and its brightness.
#pragma once

#include <atomic>
#include <cstdint>

#include "effectlib/ketterhollow_effect.h"
#include "effects/reverb/reverb_engine.h"

class ReverbEffect : public KetterhollowEffect {
public:
    ReverbEffect(audioMasterCallback host, VstInt32 uniqueId);

    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

private:
    enum Parameter { kDryLevel, kDepth, kBrightness, kModel };

    ReverbRamps ramps() { return {ramp(kDryLevel), ramp(kDepth), ramp(kBrightness)}; }
    void applyModel(int32_t index);
    void applyRequestedModel();
    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);

    // "Model" as the host set it. Any thread may store it; the audio thread
    // alone turns it into engine settings, at the start of its next block, so
    // a model always arrives whole and no engine member has two writers.
    std::atomic<float> modelValue{0.0f};
    static_assert(std::atomic<float>::is_always_lock_free, "the model hand-over must not lock");
    int32_t appliedModel = 0;  // audio thread only, after construction
    ReverbEngine engine;
};
