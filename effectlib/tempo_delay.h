// What the one-beat echoes share: the Tempo parameter (effectlib/tempo.h),
// and two delay lines of ten seconds read and rewritten at one cursor that
// returns to the start at the delay D, with a beat counter whose side flag
// says which side's echo is turned down. Lines are made only in reallocate (constructor and suspend),
// never on the audio path.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "effectlib/tempo.h"

class TempoDelay {
public:
    // The sample rates lines are made for. A host's rate outside this range
    // (0, negative, tiny, not finite, absurdly high) is ignored, so the lines
    // and the beat keep the last usable rate and never get a length of 0 or
    // one that does not fit.
    static constexpr float kMinSampleRate = 1000.0f;
    static constexpr float kMaxSampleRate = 768000.0f;
    static bool isUsableSampleRate(float rate) { return rate >= kMinSampleRate && rate <= kMaxSampleRate; }

    // L: ten seconds at the rate.
    static int32_t lineLengthFor(float sampleRate) {
        return static_cast<int32_t>(std::floor(static_cast<double>(sampleRate) * 0.001 * 10000.0));
    }

    // K: the beat in samples at the rate in force now.
    static int32_t beatSamples(float sampleRate, float beatMilliseconds) {
        return static_cast<int32_t>(
            std::floor(static_cast<double>(sampleRate) * (static_cast<double>(beatMilliseconds) * 0.001)));
    }

    // Makes both lines anew, silent, ten seconds long at sampleRate, and puts
    // the cursor at their start; the beat counter and side flag stay. When
    // the new lines cannot be made, the lines in use stay, silenced, at their
    // old length, and false is returned.
    bool reallocate(float sampleRate) {
        const int32_t length = lineLengthFor(sampleRate);
        cursor = 0;
        if (length != lineSamples) {
            std::unique_ptr<float[]> left(new (std::nothrow) float[length]());
            std::unique_ptr<float[]> right(new (std::nothrow) float[length]());
            if (left && right) {
                lines[0] = std::move(left);
                lines[1] = std::move(right);
                lineSamples = length;
                forgetNonFinite();
                return true;
            }
        }
        // Lines of this length in place serve as well as new ones once
        // silenced; lines that could not be replaced go on, silenced too.
        for (auto& line : lines) std::fill_n(line.get(), lineSamples, 0.0f);
        forgetNonFinite();
        return length == lineSamples;
    }

    // D: one beat at the scale of the lines in use, where L is ten seconds.
    // A beat longer than the line is echoed at the longest whole fraction of
    // it that fits (a half, a third, ...), so the repeats stay on the beat.
    int32_t delaySamples(float beatMilliseconds) const {
        const int64_t line = lineSamples;
        const int64_t oneBeat = static_cast<int64_t>(
            std::floor(static_cast<double>(beatMilliseconds) * 0.0001 * static_cast<double>(line)));
        if (oneBeat <= line) return static_cast<int32_t>(oneBeat);
        const int64_t parts = (oneBeat + line - 1) / line;
        return static_cast<int32_t>(oneBeat / parts);
    }

    // K and D of one beat length.
    struct Beat {
        int32_t beatSamples;
        int32_t delaySamples;
    };
    Beat beat(float sampleRate, float beatMilliseconds) const {
        return {beatSamples(sampleRate, beatMilliseconds), delaySamples(beatMilliseconds)};
    }

    // Counts one frame; the frame on which the count reaches K already
    // belongs to the other side.
    void countFrame(int32_t beatSamples) {
        if (++beatCounter >= beatSamples) {
            beatCounter = 0;
            rightTurnedDown = !rightTurnedDown;
        }
    }
    bool isRightTurnedDown() const { return rightTurnedDown; }

    float leftEcho() const { return lines[0][cursor]; }
    float rightEcho() const { return lines[1][cursor]; }

    // Rewrites the cells at the cursor: feedback × previous value + input.
    void feed(float feedback, float leftInput, float rightInput) {
        float& left = lines[0][cursor];
        float& right = lines[1][cursor];
        left = feedback * left + leftInput;
        right = feedback * right + rightInput;
        if (!std::isfinite(left) || !std::isfinite(right)) {
            firstNonFinite = std::min(firstNonFinite, cursor);
            lastNonFinite = std::max(lastNonFinite, cursor);
        }
    }

    // A cursor that reaches or passes D returns to the start. D never
    // exceeds L, so the cursor stays inside the lines.
    void moveCursor(int32_t delaySamples) {
        if (++cursor >= delaySamples) cursor = 0;
    }

    // Once per block: a NaN or infinity fed in would echo for good, so the
    // cells holding one are silenced; every other cell keeps its echo. Only
    // the cells written since the last call can hold one, and of those only
    // the stretch between the first and last written non-finite is walked,
    // so a block of NaN input costs its own length, not the lines'.
    void clearNonFinite() {
        if (firstNonFinite > lastNonFinite) return;
        for (auto& line : lines)
            for (int32_t i = firstNonFinite; i <= lastNonFinite; ++i)
                if (!std::isfinite(line[i])) line[i] = 0.0f;
        forgetNonFinite();
    }

private:
    void forgetNonFinite() {
        firstNonFinite = INT32_MAX;
        lastNonFinite = -1;
    }

    std::unique_ptr<float[]> lines[2];
    int32_t lineSamples = 0;
    int32_t cursor = 0;
    int32_t beatCounter = 0;
    bool rightTurnedDown = true;
    // The cursor span holding every non-finite written since the last clear;
    // empty when first > last.
    int32_t firstNonFinite = INT32_MAX;
    int32_t lastNonFinite = -1;
};
