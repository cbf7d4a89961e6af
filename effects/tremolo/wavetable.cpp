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
    for (int32_t k = 0; k < kHarmonics; ++k) {
        frequencies[k] = static_cast<float>(spacing * k + 1) * frequency;
        steps[k] = static_cast<float>(kTableSize) / (sampleRate / frequencies[k]);
    }
}

float HarmonicWavetable::tick(float newFrequency) {
    if (newFrequency != frequency) {
        frequency = newFrequency;
        updateHarmonics();
    }
    const float nyquistHz = sampleRate * 0.5f;
    float sum = 0.0f;
    for (int32_t k = 0; k < kHarmonics && nyquistHz >= frequencies[k]; ++k)
        sum += readAt(positions[k], steps[k]) * weights[k];
    return sum * normalisation;
}
