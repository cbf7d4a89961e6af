// The library's entry points. Only these leave the library: "main" and
// "VSTPluginMain" on Linux, "main" alone on Windows (through exports.def).
#include <new>

#include "frame/effect_base.h"

namespace {

AEffect* createEffect(audioMasterCallback host) {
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

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback host) {
    try {
        return createEffect(host);
    } catch (...) {
        return nullptr;
    }
}

// Hosts that predate VSTPluginMain look for "main"; C++ reserves the name,
// so the symbol is given by its assembler name.
__attribute__((visibility("default"))) AEffect* VSTCALLBACK pluginMainEntry(audioMasterCallback host) __asm__("main");
AEffect* VSTCALLBACK pluginMainEntry(audioMasterCallback host) { return VSTPluginMain(host); }

}  // extern "C"
