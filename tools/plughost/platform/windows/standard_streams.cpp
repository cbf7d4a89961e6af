// Standard streams as audio on Windows: a scratch file in the temporary
// folder that the C runtime deletes when it is closed; no SIGPIPE there, a
// write to a closed pipe fails by itself.
#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

namespace plughost {

int openScratchFile() {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        errno = ENOENT;
        return -1;
    }
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = "plughost-stream-" + std::to_string(seed()) + ".tmp";
        const int descriptor = _open((folder / name).string().c_str(),
                                     _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
        if (descriptor >= 0 || errno != EEXIST) return descriptor;
    }
    return -1;
}

void useBinaryMode(int descriptor) { _setmode(descriptor, _O_BINARY); }

void reportBrokenPipes() {}

}  // namespace plughost
