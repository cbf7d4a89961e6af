#include "plugin/parameter_value.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unordered_set>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "plugin/plugin.h"

namespace plughost {

namespace {

// Display texts are scanned on a coarse grid first, then on a fine one;
// stepped parameters show every text on the coarse grid already.
constexpr int kCoarseSteps = 1000;
constexpr int kFineSteps = 100000;

// Restores a parameter's value when a scan is done.
class KeepValue {
public:
    KeepValue(Plugin& plugin, int index) : plugin(plugin), index(index), saved(plugin.getParameter(index)) {}
    ~KeepValue() { plugin.setParameter(index, saved); }
    KeepValue(const KeepValue&) = delete;
    KeepValue& operator=(const KeepValue&) = delete;

private:
    Plugin& plugin;
    int index;
    float saved;
};

float gridValue(int step, int steps) { return static_cast<float>(static_cast<double>(step) / steps); }

// The texts a parameter shows over its range, each with the first run of
// grid steps that shows it, in the order they appear.
struct ShownText {
    std::string text;
    int firstStep;
    int lastStep;
};

std::vector<ShownText> scanDisplayTexts(Plugin& plugin, int index, int steps) {
    std::vector<ShownText> shown;
    std::unordered_set<std::string> seen;
    std::string previous;
    for (int step = 0; step <= steps; ++step) {
        plugin.setParameter(index, gridValue(step, steps));
        const std::string text = trim(plugin.parameterDisplay(index));
        if (step > 0 && text == previous) {
            if (shown.back().text == text && shown.back().lastStep == step - 1) shown.back().lastStep = step;
            continue;
        }
        previous = text;
        if (seen.insert(text).second) shown.push_back({text, step, step});
    }
    return shown;
}

bool startsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Hosts guarantee display texts 8 characters, and plug-ins cut longer names
// there ("Grand Hall" shows as "Grand Ha"), or at 7 to keep room for the
// terminator ("Grand H").
constexpr std::size_t kShortestCut = 7;

}  // namespace

bool isCutOf(const std::string& shown, const std::string& full) {
    return shown.size() >= kShortestCut && startsWithIgnoringCase(full, shown);
}

namespace {

// The text the user means: the same text ignoring case; else one cut from
// it at 7 or 8 characters; else the only text that begins with it. Throws
// Failure when several texts begin with it.
const ShownText* matchShownText(const std::vector<ShownText>& shown, const std::string& wanted,
                                const std::string& parameterName) {
    for (const auto& candidate : shown)
        if (equalsIgnoringCase(candidate.text, wanted)) return &candidate;
    for (const auto& candidate : shown)
        if (isCutOf(candidate.text, wanted)) return &candidate;
    const ShownText* found = nullptr;
    std::string all;
    for (const auto& candidate : shown) {
        if (!startsWithIgnoringCase(candidate.text, wanted)) continue;
        all += (all.empty() ? "" : ", ") + candidate.text;
        if (found != nullptr) {
            for (const auto& other : shown)
                if (&other != found && &other != &candidate && startsWithIgnoringCase(other.text, wanted))
                    all += ", " + other.text;
            throw Failure("value " + inQuotes(wanted) + " of parameter " + inQuotes(parameterName) +
                          " could be any of " + all);
        }
        found = &candidate;
    }
    return found;
}

std::optional<float> findDisplayText(Plugin& plugin, int index, const std::string& wanted, int steps,
                                     const std::string& parameterName, std::vector<ShownText>* texts = nullptr) {
    std::vector<ShownText> shown = scanDisplayTexts(plugin, index, steps);
    const ShownText* match = matchShownText(shown, wanted, parameterName);
    if (texts != nullptr) *texts = std::move(shown);
    if (match == nullptr) return std::nullopt;
    // The middle of the run, so a stepped parameter lands well inside its step.
    return static_cast<float>((static_cast<double>(match->firstStep) + match->lastStep) / 2.0 / steps);
}

// The leading number of a display text, if it has one ("-6.00000", "120 BPM").
std::optional<double> leadingNumber(const std::string& text) {
    const std::string trimmed = trim(text);
    char* end = nullptr;
    const double value = std::strtod(trimmed.c_str(), &end);
    if (end == trimmed.c_str() || !std::isfinite(value)) return std::nullopt;
    return value;
}

struct Closest {
    float value = 0.0f;
    double distance = INFINITY;
    // The numbers shown, and whether the ends of the scan showed one (a
    // gain may show "-inf" or "off" at 0, which has no number to reach).
    double lowest = INFINITY, highest = -INFINITY;
    bool numberAtStart = false, numberAtEnd = false;
};

void scanForNumber(Plugin& plugin, int index, double wanted, double from, double to, int steps, Closest& best) {
    for (int step = 0; step <= steps; ++step) {
        const float value = static_cast<float>(from + (to - from) * step / steps);
        plugin.setParameter(index, value);
        const auto shown = leadingNumber(plugin.parameterDisplay(index));
        if (step == 0) best.numberAtStart = shown.has_value();
        if (step == steps) best.numberAtEnd = shown.has_value();
        if (!shown) continue;
        best.lowest = std::min(best.lowest, *shown);
        best.highest = std::max(best.highest, *shown);
        const double distance = std::fabs(*shown - wanted);
        if (distance < best.distance)
            best = {value, distance, best.lowest, best.highest, best.numberAtStart, best.numberAtEnd};
    }
}

std::string numberText(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

// Splits "-6dB" or "120 BPM" into the number and its unit.
bool splitNumberAndUnit(const std::string& text, double& number, std::string& unit) {
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !std::isfinite(number)) return false;
    unit = trim(std::string_view(end));
    return !unit.empty();
}

// Units a number may be given in instead of the parameter's own: the factor
// to the first unit of its kind.
struct UnitScale {
    const char* unit;
    const char* kind;
    double factor;
};
constexpr UnitScale kUnitScales[] = {
    {"Hz", "frequency", 1.0}, {"kHz", "frequency", 1000.0}, {"s", "time", 1.0},
    {"ms", "time", 0.001},    {"sec", "time", 1.0},         {"msec", "time", 0.001},
};

const UnitScale* findUnit(const std::string& unit) {
    for (const auto& scale : kUnitScales)
        if (equalsIgnoringCase(scale.unit, unit)) return &scale;
    return nullptr;
}

}  // namespace

std::optional<double> inLabelUnit(double number, const std::string& unit, const std::string& label) {
    if (label.empty() || equalsIgnoringCase(label, unit)) return number;
    const UnitScale* from = findUnit(unit);
    const UnitScale* to = findUnit(label);
    if (from == nullptr || to == nullptr || std::string(from->kind) != to->kind) return std::nullopt;
    return number * from->factor / to->factor;
}

namespace {

// The normalised value whose display shows the number closest to `number`.
// A number beyond the numbers the parameter shows is refused, as a plain
// number outside 0..1 is, with the range in the parameter's unit.
float closestToNumber(Plugin& plugin, int index, double number, const std::string& name, const std::string& value) {
    Closest best;
    scanForNumber(plugin, index, number, 0.0, 1.0, kCoarseSteps, best);
    if (std::isfinite(best.distance)) {
        // Displays round; a number within a hair of an end is that end.
        const double slack = 1e-6 * std::max({1.0, std::fabs(best.lowest), std::fabs(best.highest)});
        // Only an end that shows a number bounds the range: below a gain's
        // lowest figure, at 0, there may be "-inf" or "off".
        const bool below = number < best.lowest - slack && best.numberAtStart;
        const bool above = number > best.highest + slack && best.numberAtEnd;
        if (below || above) {
            const std::string label = trim(plugin.parameterLabel(index));
            const std::string unit = label.empty() ? "" : " " + label;
            throw Failure("value " + inQuotes(trim(value)) + " for " + inQuotes(name) + " is outside its range, " +
                          numberText(best.lowest) + unit + " to " + numberText(best.highest) + unit);
        }
    }
    if (best.distance > 0.0 && std::isfinite(best.distance)) {
        // Between the neighbours of the best grid value the display may
        // come closer still.
        const double step = 1.0 / kCoarseSteps;
        scanForNumber(plugin, index, number, std::max(0.0, best.value - step), std::min(1.0, best.value + step),
                      kCoarseSteps, best);
    }
    if (std::isfinite(best.distance)) return best.value;
    throw Failure("parameter " + inQuotes(name) + " shows no numbers to match " + inQuotes(value));
}

// A parameter without a unit whose display is a plain number ("Reset To"
// showing 0.250000) takes bare numbers as that number.
bool showsPlainNumbers(Plugin& plugin, int index) {
    return trim(plugin.parameterLabel(index)).empty() && parseNumber(plugin.parameterDisplay(index)).has_value();
}

std::string shortNumber(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// A parameter with figures of its own (an LV2 port) takes them: a plain
// number, or one with the parameter's unit, is that figure exactly, refused
// outside its range. Nothing for a text (a scale point's label, on/off),
// looked for among the displays.
std::optional<float> ownFigure(Plugin& plugin, int index, const std::string& value, const std::string& name,
                               const std::string& label) {
    const auto range = plugin.format().figureRange(index);
    if (!range) return std::nullopt;
    std::optional<double> figure = parseNumber(value);
    double number = 0.0;
    std::string unit;
    if (!figure && splitNumberAndUnit(trim(value), number, unit)) {
        figure = inLabelUnit(number, unit, label);
        if (!figure)
            throw Failure("parameter " + inQuotes(name) + " is in " + inQuotes(label) + ", not " + inQuotes(unit));
    }
    if (!figure) return std::nullopt;
    if (!(*figure >= range->minimum && *figure <= range->maximum))
        throw Failure("value " + trim(value) + " for " + inQuotes(name) + " is outside " + shortNumber(range->minimum) +
                      " to " + shortNumber(range->maximum) + (label.empty() ? "" : " " + label));
    return plugin.format().normalisedFor(index, static_cast<float>(*figure));
}

}  // namespace

ParameterAssignment parseAssignment(const std::string& text, const std::string& option) {
    const auto equals = text.find('=');
    if (equals == std::string::npos) throw UsageError(option + " " + inQuotes(text) + " is not NAME=VALUE");
    ParameterAssignment assignment{trim(text.substr(0, equals)), trim(text.substr(equals + 1))};
    if (assignment.parameter.empty()) throw UsageError(option + " " + inQuotes(text) + " names no parameter");
    if (assignment.value.empty()) throw UsageError(option + " " + inQuotes(text) + " gives no value");
    checkValueText(assignment.parameter, assignment.value, option);
    return assignment;
}

void checkValueText(const std::string& parameter, const std::string& value, const std::string& option) {
    const auto number = parseNumber(value);
    if (!number && lowercase(trim(value)) == "nan")
        throw UsageError(option + ": value " + inQuotes(value) + " for " + inQuotes(parameter) + " is not a number");
}

int findParameter(Plugin& plugin, const std::string& parameter) {
    const std::string wanted = trim(parameter);
    const int count = plugin.parameterCount();
    for (int index = 0; index < count; ++index)
        if (equalsIgnoringCase(trim(plugin.parameterName(index)), wanted)) return index;
    // Then by a second name its format gives it (an LV2 port's symbol).
    for (int index = 0; index < count; ++index)
        if (const std::string symbol = plugin.format().parameterSymbol(index); !symbol.empty() && symbol == wanted)
            return index;
    if (const auto index = parseCount(wanted)) {
        if (*index < count) return static_cast<int>(*index);
        throw Failure("plug-in " + inQuotes(plugin.displayName()) + " has no parameter " + wanted + " (it has " +
                      std::to_string(count) + ", numbered from 0)");
    }
    std::string names;
    for (int index = 0; index < count; ++index) names += (index > 0 ? ", " : "") + trim(plugin.parameterName(index));
    throw Failure("plug-in " + inQuotes(plugin.displayName()) + " has no parameter " + inQuotes(wanted) +
                  (count > 0 ? " (it has: " + names + ")" : " (it has none)"));
}

float resolveValue(Plugin& plugin, int index, const std::string& value) {
    const std::string name = trim(plugin.parameterName(index));
    const std::string label = trim(plugin.parameterLabel(index));
    if (const auto exact = ownFigure(plugin, index, value, name, label)) return *exact;
    if (const auto number = parseNumber(value)) {
        if (showsPlainNumbers(plugin, index)) {
            const KeepValue keep(plugin, index);
            return closestToNumber(plugin, index, *number, name, value);
        }
        if (*number >= 0.0 && *number <= 1.0) return static_cast<float>(*number);
        throw Failure("value " + trim(value) + " for " + inQuotes(name) + " is outside 0..1" +
                      (label.empty()
                           ? " and the parameter shows no number"
                           : " (to give it in the parameter's unit, add the unit: " + trim(value) + label + ")"));
    }

    const KeepValue keep(plugin, index);
    const std::string wanted = trim(value);
    std::vector<ShownText> texts;
    if (auto found = findDisplayText(plugin, index, wanted, kCoarseSteps, name, &texts)) return *found;
    double number = 0.0;
    std::string unit;
    const bool withUnit = splitNumberAndUnit(wanted, number, unit);
    // A number with a unit is looked for as a number; other texts may show
    // only on a narrow stretch that the coarse grid steps over.
    if (!withUnit)
        if (auto found = findDisplayText(plugin, index, wanted, kFineSteps, name)) return *found;

    if (withUnit) {
        const auto converted = inLabelUnit(number, unit, label);
        if (!converted)
            throw Failure("parameter " + inQuotes(name) + " is in " + inQuotes(label) + ", not " + inQuotes(unit));
        return closestToNumber(plugin, index, *converted, name, value);
    }
    // A parameter with a few named values lists them.
    constexpr std::size_t kMostListed = 24;
    std::string listed;
    if (texts.size() <= kMostListed)
        for (const auto& shown : texts) listed += (listed.empty() ? "" : ", ") + shown.text;
    throw Failure("no value of parameter " + inQuotes(name) + " shows " + inQuotes(value) +
                  (listed.empty() ? "" : " (it shows: " + listed + ")"));
}

void applyAssignment(Plugin& plugin, const ParameterAssignment& assignment) {
    const int index = findParameter(plugin, assignment.parameter);
    plugin.setParameter(index, resolveValue(plugin, index, assignment.value));
}

}  // namespace plughost
