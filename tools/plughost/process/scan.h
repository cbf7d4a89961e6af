// Loads a plug-in in a child process with a time limit, so that one that
// crashes or hangs while loading cannot take plughost down with it.
#pragma once

#include <string>

#include "plugin/plugin_report.h"

namespace plughost {

struct ScanResult {
    std::string path;
    bool ok = false;
    bool timedOut = false;    // stopped at the time limit
    bool notAPlugin = false;  // a library without a plug-in entry point
    std::string problem;      // why it is broken, when it is
    PluginReport report;      // identity and counts, when it loaded
};

ScanResult scanInChild(const std::string& path, double timeoutSeconds);

// Loads the plug-in once in a child first and throws Failure with what went
// wrong there (a crash, a hang, an exit, or the usual load errors), so that
// a command loading it in its own process meets no such surprise.
void loadInChildFirst(const std::string& path, double timeoutSeconds = 10.0);

}  // namespace plughost
