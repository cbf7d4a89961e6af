// Points in time on the command line: seconds ("1.5s", "250ms") or a sample
// position ("66150").
#pragma once

#include <cstdint>
#include <string>

namespace plughost {

struct TimePosition {
    double amount = 0.0;
    bool inSeconds = false;
};

// Throws UsageError naming the option for anything but a non-negative time.
TimePosition parseTimePosition(const std::string& text, const std::string& option);

// The sample position at a rate, seconds rounded to the nearest sample.
int64_t toFrames(const TimePosition& time, double sampleRate);

}  // namespace plughost
