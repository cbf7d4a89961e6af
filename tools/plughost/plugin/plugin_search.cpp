#include "plugin/plugin_search.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "cli/errors.h"
#include "cli/text.h"
#include "formats/lv2/lv2_bridge.h"
#include "formats/lv2/lv2_format.h"
#include "plugin/plugin_cache.h"
#include "process/scan.h"

namespace plughost {

namespace fs = std::filesystem;

namespace {

bool isPluginFile(const fs::path& path) {
    std::error_code error;
    return lowercase(path.extension().string()) == ".so" && fs::is_regular_file(path, error);
}

}  // namespace

std::vector<std::string> defaultFolders() {
    std::vector<std::string> folders;
    if (const char* vstPath = std::getenv("VST_PATH")) {
        std::string rest = vstPath;
        std::size_t start = 0;
        while (start <= rest.size()) {
            const auto colon = rest.find(':', start);
            const std::string folder =
                rest.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            if (!folder.empty()) folders.push_back(folder);
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // VST_PATH names the folders instead of the usual ones, as LV2_PATH does
    // for LV2: a user (or a test) can keep the system's plug-ins out.
    if (!folders.empty()) return folders;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        folders.push_back(std::string(home) + "/.vst");
    folders.push_back("/usr/local/lib/vst");
    folders.push_back("/usr/lib/vst");
    return folders;
}

std::vector<std::string> findPluginFiles(const std::vector<std::string>& folders) {
    std::vector<std::string> files;
    std::set<fs::path> seen;
    for (const auto& folder : folders) {
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            if (isPluginFile(folder) && seen.insert(fs::weakly_canonical(folder, error)).second)
                files.push_back(folder);
            continue;
        }
        std::vector<std::string> found;
        // Symbolic links to folders are not followed, so a loop of links
        // cannot make the search endless; links to files are.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
        for (; !error && it != end; it.increment(error)) {
            // An LV2 bundle's libraries are no VST 2 plug-ins: LV2 plug-ins
            // are found through their bundles' Turtle.
            if (it->is_directory(error) && fs::exists(it->path() / "manifest.ttl", error)) {
                it.disable_recursion_pending();
                continue;
            }
            if (isPluginFile(it->path()) && seen.insert(fs::weakly_canonical(it->path(), error)).second)
                found.push_back(it->path().string());
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
    }
    return files;
}

std::string resolvePlugin(const std::string& text, double timeoutSeconds) {
    std::error_code error;
    if (text.find('/') != std::string::npos || fs::is_regular_file(text, error) || lv2::namesPlugin(text)) return text;

    const std::vector<std::string> folders = defaultFolders();
    const std::vector<std::string> files = findPluginFiles(folders);
    const std::string wanted = trim(text);
    for (const auto& file : files) {
        const fs::path path(file);
        if (equalsIgnoringCase(path.stem().string(), wanted) || equalsIgnoringCase(path.filename().string(), wanted))
            return file;
    }
    // File names differ from the names plug-ins give themselves: ask each,
    // each in its own process, unless the cache knows the unchanged file.
    PluginCache cache;
    for (const auto& file : files) {
        const ScanResult scan = cache.scan(file, timeoutSeconds);
        if (scan.ok &&
            (equalsIgnoringCase(scan.report.name, wanted) || equalsIgnoringCase(scan.report.product, wanted))) {
            cache.save();
            return file;
        }
    }
    cache.save();
    // Then the LV2 plug-ins by the names their Turtle gives them.
    for (const auto& plugin : lv2::installedPlugins())
        if (equalsIgnoringCase(plugin.name, wanted)) return plugin.uri;
    std::string searched;
    for (const auto& folder : folders) searched += (searched.empty() ? "" : ", ") + folder;
    throw Failure("no plug-in named " + inQuotes(wanted) + " in " + searched +
                  " or on LV2_PATH (give a path, or add its folder to VST_PATH or LV2_PATH)");
}

}  // namespace plughost
