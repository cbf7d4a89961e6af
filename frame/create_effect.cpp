// Making a deliverable's effect, for every format's entry point; in a file of
// its own so programs that link the frame without a deliverable never need one.
#include "frame/effect_base.h"

AEffect* createEffectRecord(audioMasterCallback host) {
    if (host == nullptr) return nullptr;
    if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    outOfMemory = false;
    EffectBase* effect = createDeliverableEffect(host);
    if (effect == nullptr) return nullptr;
    if (outOfMemory) {
        delete effect;
        return nullptr;
    }
    return effect->getRecord();
}
