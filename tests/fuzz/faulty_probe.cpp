// A test-only plug-in with one deliberate fault, chosen at build time, that
// no sanitizer sees: the fuzzing host's own checks must catch each.
#include <cstring>
#include <new>

#include "frame/effect_base.h"

namespace {

class FaultyEffect : public EffectBase {
public:
    explicit FaultyEffect(audioMasterCallback host) : EffectBase(host, 1, 1) {
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing(true);
    }

#ifdef FAULT_LONG_DISPLAY
    void getParameterDisplay(VstInt32, char* text) override {
        std::strcpy(text, "123456789012");  // 12 characters where 8 fit
    }
#endif
#ifdef FAULT_UNTERMINATED_LABEL
    void getParameterLabel(VstInt32, char* text) override {
        std::memcpy(text, "dBdBdBdBd", 9);  // all nine bytes, no terminator
    }
#endif

    void process(float** inputs, float** outputs, VstInt32 frames) override {
        processReplacing(inputs, outputs, frames);
    }

    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        if (frames <= 0) return;
        for (int c = 0; c < 2; ++c)
            for (VstInt32 i = 0; i < frames; ++i) outputs[c][i] = inputs[c][i];
#ifdef FAULT_PAST_OUTPUT
        outputs[1][frames] = 0.0f;
#endif
#ifdef FAULT_BEFORE_OUTPUT
        outputs[0][-1] = 0.0f;
#endif
#ifdef FAULT_INTO_INPUT
        inputs[1][frames - 1] = 0.25f;
#endif
    }
};

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) FaultyEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
