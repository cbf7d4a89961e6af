// Ketterhollow Tessur: input gain, a linear knee that bends full scale down to
// the ceiling, then a DC-blocking filter per channel.
#pragma once

#include "effectlib/dc_blocker.h"
#include "effectlib/ketterhollow_effect.h"
#include "effectlib/value_memo.h"

class CeilingEffect : public KetterhollowEffect {
public:
    CeilingEffect(audioMasterCallback host, VstInt32 uniqueId);

    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

private:
    enum Parameter { kInputGain, kCeiling };

    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);

    DcBlocker dcBlocker[2];
    ValueMemo<float> gainMemo;
};
