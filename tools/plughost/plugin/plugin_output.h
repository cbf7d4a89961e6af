// Keeps what a plug-in prints on standard output out of plughost's own
// standard output, which may carry a JSON document.
#pragma once

namespace plughost {

// While one lives, file descriptor 1 points at standard error; it is
// restored, with any buffered output flushed to standard error, on
// destruction. Covers a plug-in from loading to unloading.
class PluginOutputToStderr {
public:
    explicit PluginOutputToStderr(bool active);
    ~PluginOutputToStderr();
    // Where standard output pointed when this began: audio written there
    // while this lives reaches the real standard output.
    int standardOutput() const { return savedStdout >= 0 ? savedStdout : 1; }
    PluginOutputToStderr(const PluginOutputToStderr&) = delete;
    PluginOutputToStderr& operator=(const PluginOutputToStderr&) = delete;

private:
    int savedStdout = -1;
};

}  // namespace plughost
