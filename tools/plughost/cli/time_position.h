// Times on the command line, in one syntax for every option: a bare number
// is seconds ("1.5"), and so is one with "s"; "250ms" is milliseconds,
// "1:02.5" or "0:01:02.5" minutes and seconds (and hours) on a clock, and
// "48000smp" a number of samples.
#pragma once

#include <cstdint>
#include <string>

namespace plughost {

struct TimePosition {
    double amount = 0.0;
    bool inSeconds = false;
};

// How a time is written, for messages: "seconds (1.5, 250ms, 1:02.5) or
// samples (48000smp)".
extern const char* const kTimeSyntax;

// Throws UsageError naming the option for anything but a non-negative time.
TimePosition parseTimePosition(const std::string& text, const std::string& option);

// The sample position at a rate, seconds rounded to the nearest sample.
int64_t toFrames(const TimePosition& time, double sampleRate);

}  // namespace plughost
