// Ketterhollow Kerbo: input gain, then a symmetric hard clip at the limit.
#pragma once

#include "effectlib/ketterhollow_effect.h"
#include "effectlib/value_memo.h"

class LimiterEffect : public KetterhollowEffect {
public:
    LimiterEffect(audioMasterCallback host, VstInt32 uniqueId);

    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

private:
    enum Parameter { kInputGain, kLimit };

    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);

    ValueMemo<double> gainMemo;
};
