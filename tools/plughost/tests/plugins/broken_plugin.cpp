// Test-only plug-ins that misbehave while loading, one way each, chosen at
// build time: crash in the entry point, never return from it, end the
// process from it, return null, or create an effect with no outputs.
#include <cstdlib>
#include <new>
#include <thread>

#include "frame/effect_base.h"

namespace {

class SilentEffect : public EffectBase {
public:
    explicit SilentEffect(audioMasterCallback host) : EffectBase(host, 1, 0) {
        setNumInputs(2);
        setNumOutputs(0);
        canProcessReplacing(true);
    }
    void process(float**, float**, VstInt32) override {}
};

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) {
#if defined(BROKEN_CRASH)
    // abort rather than a bad pointer: sanitizer builds turn a segmentation
    // fault into an ordinary exit, an abort stays a crash in every build.
    (void)host;
    std::abort();
#elif defined(BROKEN_HANG)
    (void)host;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
#elif defined(BROKEN_EXIT)
    (void)host;
    std::exit(0);
#elif defined(BROKEN_NULL)
    (void)host;
    return nullptr;
#else
    return new (std::nothrow) SilentEffect(host);
#endif
}

const TextVariant deliverableTextVariant = TextVariant::padded;
