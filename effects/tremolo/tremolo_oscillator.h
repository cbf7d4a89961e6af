// The tremolo's low-frequency oscillator: six waveforms, a free rate in
// hertz or a note value locked to the tempo. Each waveform has its own
// generator; only the selected one advances, the others keep their phase.
#pragma once

#include <cstdint>

#include "effects/tremolo/wavetable.h"

// Pseudo-random integers uniform in 0..32767 from a linear congruential
// generator. Each effect instance owns one, so instances never draw from
// each other's sequence and a render is reproducible.
class RandomSource {
public:
    explicit RandomSource(uint32_t seed = 1) : state(seed) {}
    int32_t next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state;
};

// A falling ramp from +1 to -1 over a phase cycle of 2^32.
class RampOscillator {
public:
    RampOscillator(float sampleRate, float frequency);
    float tick(float newFrequency);
    void restart() { phase = 0.0; }
    void setPhase(float x) { phase = static_cast<double>(x) * kCycle - increment; }

    static constexpr double kCycle = 4294967296.0;
    float frequency;
    float sampleRate;
    double increment;
    double phase = 0.0;
};

// +1 for the first half of a 65536 cycle, -1 for the second; 0 while stopped.
class SquareOscillator {
public:
    SquareOscillator(float sampleRate, float frequency);
    float tick(float newFrequency);
    void restart() { phase = 0.0; }
    void setPhase(float x) { phase = static_cast<double>(x) * kCycle - increment; }

    static constexpr double kCycle = 65536.0;
    float frequency;
    float sampleRate;
    double phase = 0.0;
    double increment;
};

// A new random value in -1..+1 at every completed 65536 cycle.
class SampleAndHold {
public:
    SampleAndHold(float sampleRate, float frequency, RandomSource& random);
    float tick(float newFrequency);
    // The next tick draws a new value.
    void restart() { phase = kCycle + 1.0; }

    static constexpr double kCycle = 65536.0;
    float frequency;
    float sampleRate;
    double increment;
    double phase = 0.0;
    float heldValue;

private:
    float randomValue();

    RandomSource* random;
};

enum Waveform : int32_t {
    kSine = 1,
    kSawtooth,
    kNiceSaw,
    kSquare,
    kNiceSquare,
    kSampleAndHold,
};

class TremoloOscillator {
public:
    TremoloOscillator(float sampleRate, float freqNoteValue, float tempo, float waveValue, RandomSource& random);

    static int32_t waveFromParameter(float value);
    static int32_t noteFromParameter(float value);
    // The display name of a waveform number, at most 8 characters.
    static const char* waveText(int32_t waveform);

    float beatsPerCycle() const;
    float cyclesPerBeat() const;
    float syncedFrequency() const { return cyclesPerBeat() * tempo * (1.0f / 60.0f); }

    // One output value. rate is in Hz when free, the "FreqNote" value when
    // synchronised to tempo (beats per minute).
    float tick(float rate, float newTempo, float waveValue, bool synchronised);
    // count values, as count ticks with the same arguments would give them:
    // after the first, rate and waveform are settled, so the rest only read
    // the wave.
    void tick(float* values, int32_t count, float rate, float newTempo, float waveValue, bool synchronised);
    // The next tick of the current waveform starts at fraction x of its
    // cycle; the sample-and-hold draws a new value instead.
    void setWavePhase(float x);

    int32_t currentWaveform() const { return waveform; }
    float currentFrequency() const { return frequency; }

private:
    float tempo;
    int32_t noteIndex;
    int32_t waveform;
    float frequency;  // current rate in Hz
    // False after a free-rate tick: the next synchronised tick must compute
    // its rate even when tempo and note are what they were.
    bool frequencyIsSynced = true;

    SineWavetable sine;
    RampOscillator sawtooth;
    HarmonicSaw niceSaw;
    SquareOscillator square;
    HarmonicSquare niceSquare;
    SampleAndHold sampleAndHold;
};

// Called on every frame: defined here so the effect inlines them.
inline int32_t TremoloOscillator::waveFromParameter(float value) {
    if (value < 0.167f) return kSine;
    if (value < 0.33f) return kSawtooth;
    if (value < 0.5f) return kNiceSaw;
    if (value < 0.67f) return kSquare;
    if (value < 0.83f) return kNiceSquare;
    return kSampleAndHold;
}

// Index 0 is the longest note ("8" beats), 7 the shortest ("1/16").
inline int32_t TremoloOscillator::noteFromParameter(float value) {
    for (int32_t eighths = 1; eighths <= 7; ++eighths)
        if (value < static_cast<float>(eighths) * 0.125f) return 8 - eighths;
    return 0;
}

inline float TremoloOscillator::tick(float rate, float newTempo, float waveValue, bool synchronised) {
    if (synchronised) {
        const int32_t note = noteFromParameter(rate);
        if (!frequencyIsSynced || newTempo != tempo || note != noteIndex) {
            tempo = newTempo;
            noteIndex = note;
            frequency = syncedFrequency();
            frequencyIsSynced = true;
        }
    } else {
        frequency = rate;
        frequencyIsSynced = false;
    }
    waveform = waveFromParameter(waveValue);
    switch (waveform) {
        case kSine:
            return sine.tick(frequency);
        case kSawtooth:
            return sawtooth.tick(frequency);
        case kNiceSaw:
            return niceSaw.tick(frequency) * 1.5f;
        case kSquare:
            return square.tick(frequency);
        case kNiceSquare:
            return niceSquare.tick(frequency) * 1.5f;
        default:
            return sampleAndHold.tick(frequency);
    }
}
