// Standard streams as audio on POSIX systems.
#include "platform/standard_streams.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace plughost {

int openScratchFile() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    std::string pattern = ((error ? std::filesystem::path("/tmp") : folder) / "plughost-stream-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    // Unlinked at once: nothing is left behind even by a killed process.
    if (descriptor >= 0) unlink(name.data());
    return descriptor;
}

void useBinaryMode(int /*descriptor*/) {}

void reportBrokenPipes() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace plughost
