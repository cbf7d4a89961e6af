// The library's entry points. Only these leave the library: "main" and
// "VSTPluginMain" on Linux, "main" alone on Windows (through exports.def).
#include "frame/effect_base.h"

extern "C" {

__attribute__((visibility("default"))) AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback host) {
    try {
        return createEffectRecord(host);
    } catch (...) {
        return nullptr;
    }
}

// Hosts that predate VSTPluginMain look for "main"; C++ reserves the name,
// so the symbol is given by its assembler name.
__attribute__((visibility("default"))) AEffect* VSTCALLBACK pluginMainEntry(audioMasterCallback host) __asm__("main");
AEffect* VSTCALLBACK pluginMainEntry(audioMasterCallback host) { return VSTPluginMain(host); }

}  // extern "C"
