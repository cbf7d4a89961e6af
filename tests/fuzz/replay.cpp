// Replays saved inputs through the fuzzing host, so that every finding stays
// fixed in ordinary (sanitized) builds:
//   fuzz_replay PLUGIN... -- INPUT_DIR...
// A PLUGIN that is a folder stands for every .so in it. Each input runs
// against each plug-in; a fault aborts with the plug-in and input named.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/host_sequence.h"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> filesIn(const fs::path& path, const std::string& extension) {
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::directory_iterator(path))
            if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
                files.push_back(entry.path());
    } else {
        files.push_back(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> plugins, inputs;
    bool inputsFollow = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            inputsFollow = true;
            continue;
        }
        for (const fs::path& file : filesIn(argument, inputsFollow ? "" : ".so"))
            (inputsFollow ? inputs : plugins).push_back(file);
    }
    if (plugins.empty() || !inputsFollow) {
        std::fprintf(stderr, "usage: fuzz_replay PLUGIN... -- INPUT_DIR...\n");
        return 2;
    }
    for (const fs::path& plugin : plugins) {
        std::string error;
        const fuzzhost::EntryPoint entry = fuzzhost::loadEntryPoint(plugin.string(), error);
        if (entry == nullptr) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The empty input too: create, open and close with nothing between.
        fuzzhost::runHostSequence(entry, nullptr, 0);
        for (const fs::path& input : inputs) {
            // Named before the run, so a crash report says which input it was.
            std::fprintf(stderr, "%s < %s\n", plugin.filename().c_str(), input.filename().c_str());
            const std::vector<uint8_t> bytes = readAll(input);
            fuzzhost::runHostSequence(entry, bytes.data(), bytes.size());
        }
        std::printf("%s: %zu inputs replayed\n", plugin.filename().c_str(), inputs.size());
    }
    return 0;
}
