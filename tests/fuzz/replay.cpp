// Replays saved inputs through the fuzzing host, so that every finding stays
// fixed in ordinary (sanitized) builds:
//   fuzz_replay [--expect-fault] PLUGIN... -- INPUT...
// A PLUGIN that is a folder stands for every .so in it, an INPUT that is a
// folder for every file in it. Each input runs against each plug-in; a fault
// aborts with the plug-in and input named. With --expect-fault each run goes
// in a child process that must die of a fault, which is how the host's own
// checks are tested.
#include <sys/wait.h>
#include <unistd.h>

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

bool listFiles(const fs::path& path, bool pluginsOnly, std::vector<fs::path>& files) {
    std::error_code error;
    if (!fs::exists(path, error)) {
        std::fprintf(stderr, "no such file or folder: %s\n", path.c_str());
        return false;
    }
    if (!fs::is_directory(path, error)) {
        files.push_back(path);
        return true;
    }
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(path)) {
        const fs::path& file = entry.path();
        if (!entry.is_regular_file() || file.filename().string().front() == '.') continue;
        if (pluginsOnly && file.extension() != ".so") continue;
        found.push_back(file);
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

std::vector<uint8_t> readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs one input in a child; true when the child died of a signal.
bool dies(hostkit::EntryPoint entry, const std::vector<uint8_t>& bytes) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        fuzzhost::runHostSequence(entry, bytes.data(), bytes.size());
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return false;
    return WIFSIGNALED(status);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> plugins, inputs;
    bool inputsFollow = false, expectFault = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--") {
            inputsFollow = true;
        } else if (argument == "--expect-fault") {
            expectFault = true;
        } else if (!listFiles(argument, !inputsFollow, inputsFollow ? inputs : plugins)) {
            return 2;
        }
    }
    if (plugins.empty() || !inputsFollow) {
        std::fprintf(stderr, "usage: fuzz_replay [--expect-fault] PLUGIN... -- INPUT...\n");
        return 2;
    }
    int missed = 0;
    for (const fs::path& plugin : plugins) {
        const hostkit::PluginLibrary library(plugin.string());
        const hostkit::EntryPoint entry = library.entryPoint();
        if (entry == nullptr) {
            const std::string error =
                library.loaded() ? plugin.string() + " exports neither VSTPluginMain nor main" : library.error();
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        // The empty input too: create, open and close with nothing between.
        if (!expectFault) fuzzhost::runHostSequence(entry, nullptr, 0);
        for (const fs::path& input : inputs) {
            // Named before the run, so a crash report says which input it was.
            std::fprintf(stderr, "%s < %s\n", plugin.filename().c_str(), input.filename().c_str());
            const std::vector<uint8_t> bytes = readAll(input);
            if (!expectFault) {
                fuzzhost::runHostSequence(entry, bytes.data(), bytes.size());
            } else if (!dies(entry, bytes)) {
                std::fprintf(stderr, "no fault found\n");
                ++missed;
            }
        }
        std::printf("%s: %zu inputs replayed\n", plugin.filename().c_str(), inputs.size());
    }
    return missed == 0 ? 0 : 1;
}
