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
