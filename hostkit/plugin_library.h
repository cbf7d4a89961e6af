// A VST 2 plug-in library loaded into this process, and its entry point.
#pragma once

#include <string>

#include "frame/vst2.h"

namespace hostkit {

using EntryPoint = AEffect* (*)(audioMasterCallback);

// Names a host looks for, in this order.
constexpr const char* kModernEntryName = "VSTPluginMain";
constexpr const char* kClassicEntryName = "main";

class PluginLibrary {
public:
    // Loads the library; check loaded() and error(). Never throws.
    explicit PluginLibrary(const std::string& path);
    // Unloads the library: every effect made from it must be closed first.
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    bool loaded() const { return library != nullptr; }
    // The loader's message when the library did not load.
    const std::string& error() const { return loadError; }
    void* symbol(const char* name) const;
    // VSTPluginMain, else main; null when the library exports neither.
    EntryPoint entryPoint() const;

private:
    void* library = nullptr;
    std::string loadError;
};

}  // namespace hostkit
