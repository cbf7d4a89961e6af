// The names a shared library file exports, one source file per platform.
#pragma once

#include <string>
#include <vector>

namespace plugtest::platform {

// Empty when the file cannot be read.
std::vector<std::string> exportedNames(const std::string& path);

}  // namespace plugtest::platform
