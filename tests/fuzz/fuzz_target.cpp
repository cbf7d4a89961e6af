// libFuzzer entry: FUZZ_PLUGIN names the plug-in library to fuzz; every
// input is one host sequence against a fresh instance of it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fuzz/host_sequence.h"

namespace {
hostkit::EntryPoint entry = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* path = std::getenv("FUZZ_PLUGIN");
    if (path == nullptr || *path == '\0') {
        std::fprintf(stderr, "set FUZZ_PLUGIN to the path of the plug-in to fuzz\n");
        std::exit(2);
    }
    // Loaded for the life of the process: every input calls its entry point.
    static const hostkit::PluginLibrary library(path);
    entry = library.entryPoint();
    if (entry == nullptr) {
        std::fprintf(stderr, "%s\n",
                     library.loaded() ? "the plug-in exports neither VSTPluginMain nor main" : library.error().c_str());
        std::exit(2);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzhost::runHostSequence(entry, data, size);
    return 0;
}
