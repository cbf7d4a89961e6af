// Stands in for the module handle a Windows loader hands over: runs when the
// library is loaded, before any host can call main.
#include <dlfcn.h>

#include "frame/effect_base.h"

namespace {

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
