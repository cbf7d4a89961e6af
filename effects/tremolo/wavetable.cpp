#include "effects/tremolo/wavetable.h"

#include <cmath>

void SampleBuffer::write(float value) {
    samples[wrapIndex(writePosition)] = value;
    writePosition = wrapPosition(writePosition + 1.0f);
}

SineWavetable::SineWavetable(float rate, float initialFrequency)
    : InterpolatingBuffer(kTableSize), sampleRate(rate), frequency(initialFrequency) {
    // i / 2048 times 2 pi as a float; the product is exact in double.
    const double twoPi = 6.2831855f;
    for (uint32_t i = 0; i < kTableSize; ++i)
        write(static_cast<float>(std::sin(static_cast<double>(i) * 0.00048828125 * twoPi)));
    updateStep();
}

HarmonicWavetable::HarmonicWavetable(float rate, float initialFrequency, int32_t harmonicSpacing)
    : SineWavetable(rate, initialFrequency), spacing(harmonicSpacing) {
    float weightSum = 0.0f;
    for (int32_t k = 0; k < kHarmonics; ++k) {
        weights[k] = 1.0f / static_cast<float>(spacing * k + 1);
        weightSum += weights[k];
    }
    normalisation = 1.0f / weightSum;
    updateHarmonics();
}

void HarmonicWavetable::updateHarmonics() {
    const float nyquistHz = sampleRate * 0.5f;
    audibleHarmonics = 0;
    for (int32_t k = 0; k < kHarmonics; ++k) {
        frequencies[k] = static_cast<float>(spacing * k + 1) * frequency;
        steps[k] = static_cast<float>(kTableSize) / (sampleRate / frequencies[k]);
        if (audibleHarmonics == k && nyquistHz >= frequencies[k]) audibleHarmonics = k + 1;
    }
}

float HarmonicWavetable::tick(float newFrequency) {
    if (newFrequency != frequency) {
        frequency = newFrequency;
        updateHarmonics();
    }
    float sum = 0.0f;
    if (audibleHarmonics == kHarmonics && tickInside(sum)) return sum * normalisation;
    for (int32_t k = 0; k < audibleHarmonics; ++k) sum += readAt(positions[k], steps[k]) * weights[k];
    return sum * normalisation;
}

// A position inside the table wraps to itself, so when every harmonic's is
// inside, the reads and steps of all of them run as whole arrays, which the
// compiler vectorises; the sum alone goes harmonic by harmonic, in the order
// of the general path. False, with nothing changed, when a position is not
// inside.
bool HarmonicWavetable::tickInside(float& sum) {
    static_assert((kTableSize & (kTableSize - 1)) == 0, "the next index wraps by a mask");
    constexpr auto length = static_cast<float>(kTableSize);
    std::array<int32_t, kHarmonics> index, next;
    std::array<float, kHarmonics> fraction, below, above, weighted;
    int32_t outside = 0;
    for (int32_t k = 0; k < kHarmonics; ++k) {
        const float position = positions[k];
        outside |= static_cast<int32_t>(!(position >= 0.0f)) | static_cast<int32_t>(!(position < length));
        index[k] = static_cast<int32_t>(position);
        next[k] = (index[k] + 1) & static_cast<int32_t>(kTableSize - 1);
        fraction[k] = position - static_cast<float>(index[k]);
    }
    if (outside != 0) return false;
    const float* table = samples.data();
    for (int32_t k = 0; k < kHarmonics; ++k) {
        below[k] = table[index[k]];
        above[k] = table[next[k]];
    }
    for (int32_t k = 0; k < kHarmonics; ++k) {
        weighted[k] = interpolate(below[k], above[k], fraction[k]) * weights[k];
        positions[k] += steps[k];
    }
    for (float value : weighted) sum += value;
    return true;
}
