/*
 * Draws a one-line progress bar on stderr, at most once every 100 ms, rewriting the line in place
 * with a carriage return and an erase-to-end-of-line code. While input remains it shows the
 * fraction done, the seconds rendered of the total and, once secondsLeft allows, the time left.
 * During the tail, or with no known total, it shows only the tail's length. finish, also run by
 * the destructor, clears the line.
 */
#include "cli/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace plughost {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
// An estimate needs this much time or this much of the work behind it.
constexpr double kEstimateAfterSeconds = 1.0;
constexpr double kEstimateAfterFraction = 0.05;
constexpr double kLongestShownSeconds = 1e7;

}  // namespace

double secondsLeft(double elapsedSeconds, double fractionDone) {
    // Written as negated comparisons so that NaN also returns -1.
    if (!(fractionDone > 0.0) || !(elapsedSeconds >= 0.0)) return -1.0;
    if (elapsedSeconds < kEstimateAfterSeconds && fractionDone < kEstimateAfterFraction) return -1.0;
    if (fractionDone >= 1.0) return 0.0;
    // The remaining work at the pace so far: 10 s for a quarter leaves 10 * 0.75 / 0.25 = 30 s.
    return elapsedSeconds * (1.0 - fractionDone) / fractionDone;
}

std::string timeLeftText(double seconds) {
    // Nonsense (NaN, negative, centuries) shows as a bound, never overflows.
    const double shown = seconds > 0.0 ? std::min(seconds, kLongestShownSeconds) : 0.0;
    // Rounded up: 3725.2 s becomes 3726 and shows as "1:02:06 left", while 62 s shows as "1:02
    // left".
    const auto whole = static_cast<long long>(std::ceil(shown));
    char text[48];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld left", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld left", whole / 60, whole % 60);
    return text;
}

Progress::Progress(bool wanted, int64_t totalFrames, double sampleRate)
    : enabled(wanted && isatty(STDERR_FILENO) == 1), totalFrames(totalFrames), sampleRate(sampleRate) {}

Progress::~Progress() { finish(); }

void Progress::update(int64_t doneFrames, int64_t tailFrames) {
    if (!enabled) return;
    const auto now = std::chrono::steady_clock::now();
    // lastDrawn starts at the clock's epoch, so the first update always draws.
    if (now - lastDrawn < kRedrawInterval) return;
    lastDrawn = now;
    char line[160];
    if (tailFrames > 0 || totalFrames <= 0) {
        std::snprintf(line, sizeof line, "\rrendering tail %.1f s\033[K", static_cast<double>(tailFrames) / sampleRate);
    } else {
        const double fraction =
            std::clamp(static_cast<double>(doneFrames) / static_cast<double>(totalFrames), 0.0, 1.0);
        // Truncated, so half done fills 15 of the 30 cells.
        const int filled = static_cast<int>(fraction * kBarWidth);
        const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                                std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
        const double left = secondsLeft(std::chrono::duration<double>(now - started).count(), fraction);
        std::snprintf(line, sizeof line, "\rrendering [%s] %3d%%  %.1f s of %.1f s%s%s\033[K", bar.c_str(),
                      static_cast<int>(fraction * 100.0), static_cast<double>(doneFrames) / sampleRate,
                      static_cast<double>(totalFrames) / sampleRate, left < 0.0 ? "" : "  ",
                      left < 0.0 ? "" : timeLeftText(left).c_str());
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
}

void Progress::finish() {
    if (!enabled) return;
    // The line is cleared only if something was drawn. Turning enabled off makes later calls, the
    // destructor's included, do nothing.
    if (lastDrawn != std::chrono::steady_clock::time_point{}) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    enabled = false;
}

}  // namespace plughost
