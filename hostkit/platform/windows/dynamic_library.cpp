/*
 * Opens, searches and closes plug-in libraries through the Windows loader, with a null pointer
 * standing for failure in each of the three calls.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "hostkit/platform/dynamic_library.h"

namespace hostkit::platform {

void* openLibrary(const std::string& path, std::string& error) {
    HMODULE library = LoadLibraryA(path.c_str());
    // The error code is read right after the failed call, before any other call can replace it.
    if (library == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name) {
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace hostkit::platform
