// plughost's preset files: a plug-in's parameter values as text, written by
// `edit --save-preset` and read by `render --preset` (docs/plughost.md).
#pragma once

#include <string>
#include <vector>

namespace plughost {

class Plugin;

struct PresetValue {
    int index;
    float value;
};

// Writes every parameter of the plug-in (index, value, name) to `path`,
// beside it first and renamed into place. Throws Failure.
void savePreset(Plugin& plugin, const std::string& path);

// Reads a preset file. Throws Failure naming the file and line for a line
// that is not "INDEX VALUE" with VALUE in 0..1.
std::vector<PresetValue> readPreset(const std::string& path);

// Sets the values on the plug-in. Throws Failure for an index it lacks.
void applyPreset(Plugin& plugin, const std::vector<PresetValue>& values, const std::string& path);

}  // namespace plughost
