// Ketterhollow Tivenn: a one-beat stereo echo with a fixed feedback of 0.25,
// one side's echo turned down on alternate beats.
#pragma once

#include "effectlib/ketterhollow_effect.h"
#include "effectlib/tempo_delay.h"

class TempoEchoEffect final : public KetterhollowEffect {
public:
    TempoEchoEffect(audioMasterCallback host, VstInt32 uniqueId);

    void setParameter(VstInt32 index, float value) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setSampleRate(float rate) override;
    void suspend() override;

private:
    void reallocateDelayLines();
    enum Parameter { kInputGain, kTempo, kDepth, kSpread, kParameterCount };

    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);

    TempoDelay delay;
};
