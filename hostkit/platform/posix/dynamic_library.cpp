#include "hostkit/platform/dynamic_library.h"

#include <dlfcn.h>

namespace hostkit::platform {

void* openLibrary(const std::string& path, std::string& error) {
    // A bare file name would make dlopen search the library path instead.
    const std::string loadPath = path.find('/') == std::string::npos ? "./" + path : path;
    // Local binding: plug-ins loaded side by side never bind to each other.
    void* library = dlopen(loadPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* message = dlerror();
        error = message != nullptr ? message : "the library did not load";
    }
    return library;
}

void* findSymbol(void* library, const char* name) { return library != nullptr ? dlsym(library, name) : nullptr; }

void closeLibrary(void* library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace hostkit::platform
