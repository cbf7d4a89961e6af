// What plug-ins said about themselves when last loaded, kept in the user's
// cache folder so that a name lookup need not load every installed plug-in
// again. An entry holds while the file keeps its path, size and modification
// time.
#pragma once

#include <map>
#include <string>

#include "process/scan.h"

namespace plughost {

class PluginCache {
public:
    // $XDG_CACHE_HOME/plughost/plugins.json, else ~/.cache/plughost/plugins.json;
    // empty when neither can be named.
    static std::string defaultPath();

    // Reads the cache file; a missing, unreadable or corrupt one counts as
    // empty and is rewritten by save().
    explicit PluginCache(std::string path = defaultPath());

    // The scan of a plug-in file: the cached one while the file is unchanged,
    // else a new one in a child process, remembered (unless it timed out,
    // which says more about the machine's load than the plug-in).
    ScanResult scan(const std::string& file, double timeoutSeconds);

    // Writes the cache when it changed: to a temporary file renamed into
    // place. A cache that cannot be written is left alone, silently.
    void save();

private:
    std::string cachePath;
    std::map<std::string, nlohmann::json> entries;  // by absolute path
    bool changed = false;
};

}  // namespace plughost
