// Parameter settings as a user writes them ("Input Gain=-6dB", "2=0.25",
// "Model=Grand Hall") and how they resolve against a loaded plug-in.
#pragma once

#include <string>

namespace plughost {

class Plugin;

struct ParameterAssignment {
    std::string parameter;  // a name or an index, blanks trimmed
    std::string value;      // as written, blanks trimmed
};

// Splits NAME=VALUE at the first '='. Throws UsageError when there is no '='
// or either side is empty, or when a plain number lies outside 0..1.
ParameterAssignment parseAssignment(const std::string& text, const std::string& option);

// Checks a value text before any plug-in is loaded: a plain number must be a
// normalised value. Throws UsageError naming the parameter otherwise.
void checkValueText(const std::string& parameter, const std::string& value, const std::string& option);

// The parameter's index: its name (case-insensitive, surrounding blanks
// ignored) or, failing that, a plain index. Throws Failure listing the names
// the plug-in has.
int findParameter(Plugin& plugin, const std::string& parameter);

// The normalised value for a value text of a parameter: a plain number in
// 0..1 as it is; else a display text of the parameter (case-insensitive),
// found by scanning the range; else a number with the parameter's unit
// ("-6dB", "120 BPM"), which picks the value whose display shows the number
// closest to it. The parameter's value is restored afterwards. Throws Failure
// when nothing matches.
float resolveValue(Plugin& plugin, int index, const std::string& value);

}  // namespace plughost
