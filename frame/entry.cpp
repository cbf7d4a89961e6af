// The library's entry points. Only these two symbols leave the library.
#include <dlfcn.h>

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

// Stands in for the module handle a Windows loader hands over: runs when the
// library is loaded, before any host can call main.
__attribute__((constructor)) void storeModuleHandle() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&storeModuleHandle), &info) != 0 && info.dli_fname != nullptr) {
        // RTLD_NOLOAD takes no new reference worth keeping; drop it at once.
        void* handle = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr) dlclose(handle);
        moduleHandle = handle;
    }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
    try {
        return createEffect(host);
    } catch (...) {
        return nullptr;
    }
}

// Hosts that predate VSTPluginMain look for "main"; C++ reserves the name,
// so the symbol is given by its assembler name.
__attribute__((visibility("default"))) AEffect* pluginMainEntry(audioMasterCallback host) __asm__("main");
AEffect* pluginMainEntry(audioMasterCallback host) { return VSTPluginMain(host); }

}  // extern "C"
