// Loads a plug-in in a child process with a time limit, so that one that
// crashes or hangs while loading cannot take plughost down with it.
#pragma once

#include <string>

#include "plugin_report.h"

namespace plughost {

struct ScanResult {
    std::string path;
    bool ok = false;
    std::string problem;  // why it is broken, when it is
    PluginReport report;  // identity and counts, when it loaded
};

ScanResult scanInChild(const std::string& path, double timeoutSeconds);

}  // namespace plughost
