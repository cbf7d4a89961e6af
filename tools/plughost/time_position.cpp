/*
 * Parses a command-line time into either seconds or a sample count, then turns it into frames at a
 * given sample rate. The text is trimmed and lowercased first. An "ms" or "s" suffix means
 * seconds, and anything else must parse as a count. Negative, unparseable or too-large input
 * throws UsageError, naming the option and quoting the text.
 */
#include "time_position.h"

#include <cmath>

#include "errors.h"
#include "text.h"

namespace plughost {

namespace {

// Far beyond any render; keeps every conversion inside 64 bits.
constexpr double kLongestSeconds = 1e7;
constexpr long long kLongestFrames = 1000000000000LL;

}  // namespace

TimePosition parseTimePosition(const std::string& text, const std::string& option) {
    const std::string trimmed = lowercase(trim(text));
    const auto fail = [&]() -> TimePosition {
        throw UsageError(option + ": " + inQuotes(text) +
                         " is not a time (seconds like 1.5s or 250ms, or a sample position like 66150)");
    };
    auto seconds = [&](std::size_t suffix, double scale) -> TimePosition {
        const auto number = parseNumber(trimmed.substr(0, trimmed.size() - suffix));
        if (!number || *number < 0.0 || *number * scale > kLongestSeconds) return fail();
        return {*number * scale, true};
    };
    // Checked before the plain 's' suffix, which "250ms" would also match.
    if (trimmed.size() > 2 && trimmed.compare(trimmed.size() - 2, 2, "ms") == 0) return seconds(2, 0.001);
    if (trimmed.size() > 1 && trimmed.back() == 's') return seconds(1, 1.0);
    const auto frames = parseCount(trimmed);
    if (!frames || *frames > kLongestFrames) return fail();
    return {static_cast<double>(*frames), false};
}

int64_t toFrames(const TimePosition& time, double sampleRate) {
    if (!time.inSeconds) return static_cast<int64_t>(time.amount);
    // Seconds round to the nearest frame: 1.5 s at 44100 gives 66150.
    return static_cast<int64_t>(std::llround(time.amount * sampleRate));
}

}  // namespace plughost
