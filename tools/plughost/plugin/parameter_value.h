// Parameter settings as a user writes them ("Input Gain=-6dB", "2=0.25",
// "Model=Grand Hall") and how they resolve against a loaded plug-in.
#pragma once

#include <optional>
#include <string>

namespace plughost {

class Plugin;

struct ParameterAssignment {
    std::string parameter;  // a name or an index, blanks trimmed
    std::string value;      // as written, blanks trimmed
};

// Splits NAME=VALUE at the first '='. Throws UsageError when there is no '='
// or either side is empty.
ParameterAssignment parseAssignment(const std::string& text, const std::string& option);

// Checks a value text before any plug-in is loaded: "nan" is no value.
// Throws UsageError naming the parameter.
void checkValueText(const std::string& parameter, const std::string& value, const std::string& option);

// The parameter's index: its name (case-insensitive, surrounding blanks
// ignored) or, failing that, a plain index. Throws Failure listing the names
// the plug-in has.
int findParameter(Plugin& plugin, const std::string& parameter);

// The normalised value for a value text of a parameter: a plain number is
// the number shown for a parameter without a unit whose display is a number
// ("Reset To=0.25"), else a normalised value in 0..1 as it is; else a
// display text of the parameter (case-insensitive, or a 7- or 8-character
// cut of it), found by scanning the range; else a number with the
// parameter's unit ("-6dB", "120 BPM") or one of its kind ("1kHz" for Hz,
// "250ms" for s), which picks the value whose display shows the number
// closest to it. The parameter's value is restored afterwards. Throws Failure
// when nothing matches, with a hint in the parameter's own unit.
float resolveValue(Plugin& plugin, int index, const std::string& value);

// Sets the parameter an assignment names to the value it gives, found as
// findParameter and resolveValue find them.
void applyAssignment(Plugin& plugin, const ParameterAssignment& assignment);

// A number given in `unit` as a number in a parameter's `label` ("1kHz" is
// 1000 for a parameter in Hz, "250ms" 0.25 for one in s); the same number
// for the same unit (ignoring case) or no label; nothing when the units are
// not of one kind.
std::optional<double> inLabelUnit(double number, const std::string& unit, const std::string& label);

// Whether a display text is a long name cut at 7 or 8 characters, as
// plug-ins cut names that do not fit ("Grand Ha" of "Grand Hall").
bool isCutOf(const std::string& shown, const std::string& full);

}  // namespace plughost
