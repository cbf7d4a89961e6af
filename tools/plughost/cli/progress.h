// A progress bar on stderr for long renders, drawn only when stderr is a
// terminal, so that logs and pipes get nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace plughost {

// Seconds still to go when fractionDone of the work took elapsedSeconds, at
// the same pace; negative while that is too little to go on (under a second
// and under 5 percent, or nothing done yet).
double secondsLeft(double elapsedSeconds, double fractionDone);

// "0:12 left", "1:02:03 left": whole seconds, rounded up.
std::string timeLeftText(double seconds);

class Progress {
public:
    // totalFrames of input (0 if unknown) at sampleRate frames per second.
    Progress(bool wanted, int64_t totalFrames, double sampleRate);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool shown() const { return enabled; }
    // Frames done so far; tailFrames of them after the input.
    void update(int64_t doneFrames, int64_t tailFrames);
    // Clears the bar's line.
    void finish();

private:
    bool enabled;
    int64_t totalFrames;
    double sampleRate;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDrawn{};
};

}  // namespace plughost
