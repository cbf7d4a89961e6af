// Ketterhollow Plenathrix: a four-pole resonant low-pass whose cutoff sweeps a
// triangle between two limits, one rise or one fall every n beats of a tempo
// set by a parameter.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "effectlib/ketterhollow_effect.h"

class TempoFilterEffect : public KetterhollowEffect {
public:
    TempoFilterEffect(audioMasterCallback host, VstInt32 uniqueId);

    void setParameter(VstInt32 index, float value) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void suspend() override;

private:
    void render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write);
    struct Sweep;
    struct Ladder;
    // The cutoff of the sweep's next position, shared by both channels.
    [[gnu::always_inline]] static inline double nextCutoff(Sweep& sweep, float periodSamples, float cutoffHigh,
                                                           float cutoffLow);
    // Length of one rise (or fall) of the sweep from tempo, beat count and
    // sample rate.
    void recomputePeriod();
    // Both channels start a new rise from the bottom with a silent ladder.
    void resetSweep();

    enum Parameter { kInputGain, kTempo, kEveryN, kCutoffHigh, kCutoffLow, kResonance };

    // One of the four identical one-pole stages: what entered it and what it
    // gave out on the previous sample.
    struct LadderStage {
        float input = 0.0f;
        float output = 0.0f;
    };

    // The count modulo the period, as fmod gives it. A whole-numbered period
    // (every period the tempo and beat count give) lets each remainder
    // follow from the last by one addition; any other period, or a new one,
    // asks fmod.
    class SweepRemainder {
    public:
        double next(uint64_t count, double period) {
            if (period == lastPeriod && lastPeriodIsWhole) {
                remainder = remainder + 1.0 >= period ? 0.0 : remainder + 1.0;
            } else {
                remainder = std::fmod(static_cast<double>(count), period);
                lastPeriod = period;
                lastPeriodIsWhole = period == std::floor(period);
            }
            return remainder;
        }

    private:
        double remainder = 0.0;
        double lastPeriod = -1.0;
        bool lastPeriodIsWhole = false;
    };

    // Both channels sweep together: they start, turn and restart on the same
    // frames with the same period.
    struct Sweep {
        // Exact: a double holds every count below 2^53, far beyond any run.
        uint64_t samples = 0;
        SweepRemainder remainder;
        bool falling = false;
    };

    struct Ladder {
        LadderStage stages[4];
    };

    class LadderPair;

    void clearNonFiniteLadders();

    Sweep sweep;
    Ladder ladders[2];
    // Written by setParameter on the host's thread while processing reads it.
    std::atomic<float> sweepPeriodSamples{0.0f};
};
