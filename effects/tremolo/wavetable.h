// One-cycle sine tables read with linear interpolation: the plain sine of the
// tremolo and its two band-limited waves, built from up to 22 harmonics of
// the same table. Only forward reading is used.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

// A circular buffer of samples with fractional write and read places.
class SampleBuffer {
public:
    explicit SampleBuffer(uint32_t sampleCount) : size(sampleCount), samples(sampleCount, 0.0f) {}

    // Folds a position into 0..size: a negative one is mirrored, a larger
    // one keeps its place within the cycle. A non-finite position starts
    // over at 0 rather than staying in the state for good.
    float wrapPosition(float position) const;
    uint32_t wrapIndex(float position) const;

    void write(float value);
    void restart() { readPosition = 0.0f; }

    uint32_t size;
    float writePosition = 0.0f;
    float readPosition = 0.0f;
    std::vector<float> samples;
};

class InterpolatingBuffer : public SampleBuffer {
public:
    using SampleBuffer::SampleBuffer;

    static float interpolate(float a, float b, float fraction) { return a + (b - a) * fraction; }

    // Reads between the two samples around position (wrapped in place),
    // then moves position on by step.
    float readAt(float& position, float step) const;
    float readInterpolated(float step) { return readAt(readPosition, step); }
};

class SineWavetable : public InterpolatingBuffer {
public:
    static constexpr uint32_t kTableSize = 2048;

    SineWavetable(float sampleRate, float frequency);

    float tick(float newFrequency);
    // The next tick reads at fraction x of the cycle.
    void setPhase(float x) { readPosition = x * static_cast<float>(kTableSize) - step; }
    void updateStep() { step = static_cast<float>(kTableSize) / (sampleRate / frequency); }

    float sampleRate;
    float frequency;
    float step = 0.0f;  // table samples per output sample
};

// A wave summed from the harmonics n(k) = spacing * k + 1 of the table, each
// weighted 1 / n(k); harmonics above half the sample rate are left out.
class HarmonicWavetable : public SineWavetable {
public:
    static constexpr int32_t kHarmonics = 22;
    // The per-harmonic arrays are padded to whole vectors of four; the
    // padding lanes keep position, step and weight 0.
    static constexpr int32_t kLanes = 24;

    HarmonicWavetable(float sampleRate, float frequency, int32_t spacing);

    float tick(float newFrequency);
    void restart() { std::fill_n(positions.begin(), kHarmonics, 0.0f); }
    // Every harmonic starts at the same table place.
    void setPhase(float x) { std::fill_n(positions.begin(), kHarmonics, x * static_cast<float>(kTableSize)); }

    std::array<float, kLanes> positions{};
    std::array<float, kLanes> steps{};
    std::array<float, kHarmonics> frequencies{};
    std::array<float, kLanes> weights{};
    float normalisation = 1.0f;
    // The harmonics below half the sample rate: the first ones, up to the
    // first that is not.
    int32_t audibleHarmonics = 0;

private:
    void updateHarmonics();
    bool tickInside(float& sum);

    int32_t spacing;
    // The table with its first sample again at the end, so the two samples
    // around any place inside are adjacent and read as one pair.
    std::array<float, kTableSize + 1> pairedTable{};
};

// Every harmonic: a band-limited sawtooth.
class HarmonicSaw : public HarmonicWavetable {
public:
    HarmonicSaw(float sampleRate, float frequency) : HarmonicWavetable(sampleRate, frequency, 1) {}
};

// Odd harmonics only: a band-limited square.
class HarmonicSquare : public HarmonicWavetable {
public:
    HarmonicSquare(float sampleRate, float frequency) : HarmonicWavetable(sampleRate, frequency, 2) {}
};

// Read on every frame: defined here so the oscillator inlines them.
inline float SampleBuffer::wrapPosition(float position) const {
    if (!std::isfinite(position)) return 0.0f;
    if (position < 0.0f) position = -position;
    const auto length = static_cast<float>(size);
    if (position >= length) position -= length * std::floor(position / length);
    return position;
}

inline uint32_t SampleBuffer::wrapIndex(float position) const {
    const auto index = static_cast<uint32_t>(wrapPosition(position));
    return index < size ? index : size - 1;
}

inline float InterpolatingBuffer::readAt(float& position, float step) const {
    // A position already inside the table wraps to itself: only one outside
    // it needs wrapping, and only one that rounding left outside after that
    // needs wrapping again.
    const auto length = static_cast<float>(size);
    if (!(position >= 0.0f && position < length)) position = wrapPosition(position);
    const bool inside = position >= 0.0f && position < length;
    const uint32_t i = inside ? static_cast<uint32_t>(position) : wrapIndex(position);
    const uint32_t j = i + 1 >= size ? 0 : i + 1;
    const float value = interpolate(samples[i], samples[j], position - static_cast<float>(i));
    position += step;
    return value;
}

inline float SineWavetable::tick(float newFrequency) {
    if (newFrequency != frequency) {
        frequency = newFrequency;
        updateStep();
    }
    return readInterpolated(step);
}
