/*
 * Lists a library's defined dynamic symbols by running nm -D --defined-only and keeping the third
 * field of each output line.
 */
#include "tests/support/platform/exported_names.h"

#include <cstdio>
#include <sstream>

namespace plugtest::platform {

std::vector<std::string> exportedNames(const std::string& path) {
    std::vector<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Lines with fewer than three fields are dropped. If popen fails, the list comes back
        // empty.
        if (fields >> address >> type >> name) names.push_back(name);
    }
    pclose(pipe);
    return names;
}

}  // namespace plugtest::platform
