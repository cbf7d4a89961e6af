// Ketterhollow Fyrel: input gain, one of three waveshaping curves mixed with
// the unshaped sample, a DC-blocking filter per channel and a hard limit at
// full scale.
#pragma once

#include <cstdint>

#include "effectlib/dc_blocker.h"
#include "effectlib/ketterhollow_effect.h"
#include "effectlib/value_memo.h"

class DistortionEffect : public KetterhollowEffect {
public:
    DistortionEffect(audioMasterCallback host, VstInt32 uniqueId);

    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

private:
    enum Parameter { kInputGain, kType, kBlast, kZeta };

    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);
    template <typename Shape>
    void renderCurve(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);

    DcBlocker dcBlocker[2];
    ValueMemo<float> gainMemo;
};
