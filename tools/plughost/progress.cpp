/*
 * Draws a one-line progress bar on stderr, each draw starting with a carriage return and ending
 * with an erase-to-end-of-line escape so it overwrites the last. finish, also run by the
 * destructor, clears the line only if something was drawn, then turns drawing off for good.
 */
#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace plughost {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(bool wanted, int64_t totalFrames, double sampleRate)
    : enabled(wanted && isatty(STDERR_FILENO) == 1), totalFrames(totalFrames), sampleRate(sampleRate) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t doneFrames, int64_t tailFrames) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // lastDrawn starts at the clock's epoch, so the first call draws; later calls within 100 ms
    // are dropped.
    if (now - lastDrawn < kRedrawInterval) return;
    lastDrawn = now;
    char line[160];
    // When tail frames are counted, or the input length is unknown (0), there is no fraction to
    // show, only the tail's seconds.
    if (tailFrames > 0 || totalFrames <= 0) {
        std::snprintf(line, sizeof line, "\rrendering tail %.1f s\033[K", static_cast<double>(tailFrames) / sampleRate);
    } else {
        const double fraction =
            std::clamp(static_cast<double>(doneFrames) / static_cast<double>(totalFrames), 0.0, 1.0);
        // Example: half done fills 15 of 30 marks; truncation fills the bar only at 100%.
        const int filled = static_cast<int>(fraction * kBarWidth);
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
        std::snprintf(line, sizeof line, "\rrendering [%s] %3d%%  %.1f s of %.1f s\033[K", bar.c_str(),
                      static_cast<int>(fraction * 100.0), static_cast<double>(doneFrames) / sampleRate,
                      static_cast<double>(totalFrames) / sampleRate);
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!enabled) return;
    // A default time point means update never drew, so there is no line to clear.
    if (lastDrawn != std::chrono::steady_clock::time_point{}) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    enabled = false;
}

}  // namespace plughost
