// Loading a shared library and finding its symbols: the one service of the
// host kit that differs between platforms, one source file per platform.
#pragma once

#include <string>

namespace hostkit::platform {

// The library at path, or null with the loader's message in error.
void* openLibrary(const std::string& path, std::string& error);
// Null when the library has no such symbol.
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library);

}  // namespace hostkit::platform
