// Ketterhollow Zephrin: a one-beat stereo echo with adjustable feedback
// behind a stepped first-order high-pass, one side's echo turned down on
// alternate beats.
#pragma once

#include <cmath>

#include "effectlib/ketterhollow_effect.h"
#include "effectlib/tempo_delay.h"

class FilteredEchoEffect final : public KetterhollowEffect {
public:
    FilteredEchoEffect(audioMasterCallback host, VstInt32 uniqueId);

    void setParameter(VstInt32 index, float value) override;
    void customParameterDisplay(VstInt32 index, float value, char* text) override;
    ParameterFigure customParameterFigure(VstInt32 index) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setSampleRate(float rate) override;
    void suspend() override;

private:
    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);
    struct HighPassMemory;
    // One sample through a channel's filter; divisor and pole of the row the
    // cutoff selects. Inlined into the frame loop.
    [[gnu::always_inline]] static inline float highPassSample(HighPassMemory& memory, float x, float divisor,
                                                              float pole);
    void reallocateDelayLines();

    enum Parameter { kInputGain, kTempo, kCutoff, kFeedback, kParameterCount };

    // The last two inputs (divided by the row's divisor) and outputs.
    struct HighPassMemory {
        float x1 = 0.0f, x0 = 0.0f, y1 = 0.0f, y0 = 0.0f;
        bool isFinite() const {
            return std::isfinite(x1) && std::isfinite(x0) && std::isfinite(y1) && std::isfinite(y0);
        }
    };

    TempoDelay delay;
    HighPassMemory highPass[2];
};
