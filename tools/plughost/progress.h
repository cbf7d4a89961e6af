// A progress bar on stderr for long renders, drawn only when stderr is a
// terminal, so that logs and pipes get nothing.
#pragma once

#include <chrono>
#include <cstdint>

namespace plughost {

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
    std::chrono::steady_clock::time_point lastDrawn{};
};

}  // namespace plughost
