/*
 * Writes a plug-in's parameters as text lines of index, value and name under a '#' header, reads
 * such lines back as index and value pairs, and sets those pairs on a plug-in. savePreset writes
 * the whole text to a ".part" file beside the target and renames it over the target, so the target
 * is replaced only once writing has succeeded. readPreset checks each line by itself, while
 * applyPreset checks each index against the plug-in's parameter count only as it reaches that
 * entry.
 */
#include "preset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "errors.h"
#include "plugin.h"
#include "text.h"

namespace plughost {

namespace {

constexpr const char* kHeader = "# plughost preset 1";

std::string fourChars(VstInt32 id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = char((id >> shift) & 0xff);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

}  // namespace

void savePreset(Plugin& plugin, const std::string& path) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::trunc);
        out << kHeader << "\n# plug-in " << plugin.displayName() << ", unique ID "
            << fourChars(plugin.effect()->uniqueID) << "\n# index value name\n";
        char number[32];
        for (int index = 0; index < plugin.parameterCount(); ++index) {
            // Nine significant digits are enough for a float to read back as the same float.
            std::snprintf(number, sizeof number, "%.9g", double(plugin.getParameter(index)));
            out << index << ' ' << number << ' ' << plugin.parameterName(index) << '\n';
        }
        // Flushing first makes a buffered write error show in the stream state; on failure the
        // partial file is removed before throwing.
        out.flush();
        if (!out) {
            std::remove(partial.c_str());
            throw Failure("cannot write " + inQuotes(path));
        }
    }
    // Only here is `path` replaced, after every line is written; a failed rename also removes the
    // partial file.
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        throw Failure("cannot write " + inQuotes(path));
    }
}

std::vector<PresetValue> readPreset(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure("cannot read preset " + inQuotes(path));
    std::vector<PresetValue> values;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::size_t first = line.find_first_not_of(" \t\r");
        // Blank lines and lines whose first non-blank character is '#' are skipped, but `number`
        // still counts them, so errors give the file's own line number.
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string indexText, valueText;
        // Only the first two fields are read; the parameter name and anything after it are
        // ignored.
        fields >> indexText >> valueText;
        char* end = nullptr;
        long index = std::strtol(indexText.c_str(), &end, 10);
        // *end == '\0' means the whole token was a number: "3x" fails here, and "-1" fails the
        // range check.
        bool indexOk = !indexText.empty() && *end == '\0' && index >= 0 && index < 100000;
        float value = std::strtof(valueText.c_str(), &end);
        // isfinite rejects "nan" and "inf", which strtof accepts.
        bool valueOk = !valueText.empty() && *end == '\0' && std::isfinite(value) && value >= 0.0f && value <= 1.0f;
        if (!indexOk || !valueOk)
            throw Failure("preset " + inQuotes(path) + " line " + std::to_string(number) +
                          ": expected an index and a value from 0 to 1");
        values.push_back({int(index), value});
    }
    return values;
}

void applyPreset(Plugin& plugin, const std::vector<PresetValue>& values, const std::string& path) {
    for (const PresetValue& entry : values) {
        // Entries before a failing one have already been set; negative indices cannot arrive,
        // since readPreset refuses them.
        if (entry.index >= plugin.parameterCount())
            throw Failure("preset " + inQuotes(path) + " sets parameter " + std::to_string(entry.index) +
                          ", but plug-in " + inQuotes(plugin.displayName()) + " has " +
                          std::to_string(plugin.parameterCount()));
        plugin.setParameter(entry.index, entry.value);
    }
}

}  // namespace plughost
