// The shipped plug-ins in the build's plug-in folder, by deliverable name.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> shippedPlugins() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(SUITE_PLUGIN_DIR, error))
        if (entry.path().extension() == SUITE_PLUGIN_SUFFIX) names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A name usable in a test name.
inline std::string testName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}
