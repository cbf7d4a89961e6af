/*
 * Parses command-line times into an amount plus a flag for seconds, so that converting to frames
 * can wait until the sample rate is known. parseTimePosition picks the form by its suffix or by a
 * colon and checks the number with plainDecimal. Anything past the limits fails with the option's
 * name, and toFrames then rounds seconds to whole samples.
 */
#include "cli/time_position.h"

#include <cctype>
#include <cmath>
#include <optional>
#include <string_view>

#include "cli/errors.h"
#include "cli/text.h"

namespace plughost {

const char* const kTimeSyntax = "seconds (1.5, 2s, 250ms, 1:02.5) or samples (48000smp)";

namespace {

// Far beyond any render; keeps every conversion inside 64 bits.
constexpr double kLongestSeconds = 1e7;
// 10^12 frames is exact as a double and well within int64.
constexpr long long kLongestFrames = 1000000000000LL;

// Digits with at most one decimal point and at least one digit: no sign, no
// exponent, nothing a typing slip could make mean something else.
std::optional<double> plainDecimal(std::string_view text) {
    bool digit = false, point = false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0)
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return std::nullopt;
    }
    if (!digit) return std::nullopt;
    return parseNumber(text);
}

bool endsWith(const std::string& text, std::string_view suffix) {
    // The text must be longer than the suffix, so "s" or "ms" alone has no number before it and
    // does not count as a suffix.
    return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "M:SS.frac" or "H:MM:SS.frac": the fields after the first below 60.
std::optional<double> clockSeconds(const std::string& text) {
    double seconds = 0.0;
    std::size_t start = 0;
    int fields = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        const bool last = colon == std::string::npos;
        const std::string field = text.substr(start, last ? std::string::npos : colon - start);
        // Hours and minutes are whole; the seconds may have a fraction.
        if (!last && (field.empty() || field.find_first_not_of("0123456789") != std::string::npos)) return std::nullopt;
        const auto value = plainDecimal(field);
        if (!value) return std::nullopt;
        // Only the first field may reach 60, so "90:00" is 5400 s but "1:75" is refused.
        if (fields > 0 && *value >= 60.0) return std::nullopt;
        // For "1:02.5": "1" gives 1, then "02.5" gives 1 * 60 + 2.5 = 62.5.
        seconds = seconds * 60.0 + *value;
        ++fields;
        if (last) break;
        start = colon + 1;
    }
    // A single field has no colon and is handled elsewhere; more than three would go past hours.
    if (fields < 2 || fields > 3) return std::nullopt;
    return seconds;
}

}  // namespace

TimePosition parseTimePosition(const std::string& text, const std::string& option) {
    const std::string trimmed = lowercase(trim(text));
    // It always throws; the TimePosition return type only lets it stand in return statements.
    const auto fail = [&]() -> TimePosition {
        throw UsageError(option + ": " + inQuotes(text) + " is not a time; give " + kTimeSyntax);
    };
    const auto seconds = [&](std::optional<double> number, double scale) -> TimePosition {
        if (!number || *number * scale > kLongestSeconds) return fail();
        return {*number * scale, true};
    };
    // "smp" is checked first and takes whole digits only, counted as samples.
    if (endsWith(trimmed, "smp")) {
        const std::string digits = trim(trimmed.substr(0, trimmed.size() - 3));
        const auto frames =
            digits.find_first_not_of("0123456789") == std::string::npos ? parseCount(digits) : std::nullopt;
        if (!frames || *frames > kLongestFrames) return fail();
        return {static_cast<double>(*frames), false};
    }
    // Any colon means the clock form, so "1:02s" fails rather than being read as seconds.
    if (trimmed.find(':') != std::string::npos) return seconds(clockSeconds(trimmed), 1.0);
    // "ms" is tested before "s", which it also ends with.
    if (endsWith(trimmed, "ms")) return seconds(plainDecimal(trim(trimmed.substr(0, trimmed.size() - 2))), 0.001);
    if (endsWith(trimmed, "s")) return seconds(plainDecimal(trim(trimmed.substr(0, trimmed.size() - 1))), 1.0);
    return seconds(plainDecimal(trimmed), 1.0);
}

int64_t toFrames(const TimePosition& time, double sampleRate) {
    if (!time.inSeconds) return static_cast<int64_t>(time.amount);
    // 1.5 s at 48000 Hz becomes 72000; a sample count comes back unchanged.
    return static_cast<int64_t>(std::llround(time.amount * sampleRate));
}

}  // namespace plughost
