/*
 * Owns one loaded library from construction to destruction and finds its entry point through the
 * platform loader; a failed load leaves a null handle.
 */
#include "hostkit/plugin_library.h"

#include "hostkit/platform/dynamic_library.h"

namespace hostkit {

PluginLibrary::PluginLibrary(const std::string& path) { library = platform::openLibrary(path, loadError); }

PluginLibrary::~PluginLibrary() { platform::closeLibrary(library); }

void* PluginLibrary::symbol(const char* name) const { return platform::findSymbol(library, name); }

EntryPoint PluginLibrary::entryPoint() const {
    void* entry = symbol(kModernEntryName);
    if (entry == nullptr) entry = symbol(kClassicEntryName);
    return reinterpret_cast<EntryPoint>(entry);
}

}  // namespace hostkit
