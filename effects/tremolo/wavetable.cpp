#include "effects/tremolo/wavetable.h"

#include <cmath>

#include "effectlib/lanes.h"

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
    std::copy(samples.begin(), samples.end(), pairedTable.begin());
    pairedTable[kTableSize] = samples[0];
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
// inside, four harmonics at a time are read and stepped in the lanes of one
// register, with the same operations as readAt; the sum alone goes harmonic
// by harmonic, in the order of the general path. A harmonic that stepped past
// the table's end is first wrapped as readAt would wrap it, which leaves it
// inside in all but rounding's corner cases. False, with nothing changed,
// when a position is not inside after wrapping.
bool HarmonicWavetable::tickInside(float& sum) {
    constexpr auto length = static_cast<float>(kTableSize);
    alignas(16) std::array<float, kLanes> position = positions;
    int32_t outside = 0;
    for (int32_t k = 0; k < kHarmonics; ++k)
        outside |= static_cast<int32_t>(!(position[k] >= 0.0f)) | static_cast<int32_t>(!(position[k] < length));
    if (outside != 0) {
        for (int32_t k = 0; k < kHarmonics; ++k) {
            float& p = position[k];
            if (p >= 0.0f && p < length) continue;
            p = wrapPosition(p);
            if (!(p >= 0.0f && p < length)) return false;
        }
    }
    alignas(16) std::array<float, kLanes> weighted;
    const float* table = pairedTable.data();
    for (int32_t k = 0; k < kLanes; k += 4) {
        using namespace lanes;
        const Floats4 place = Floats4::loadAligned(&position[k]);
        const Ints4 index = truncated(place);
        const Floats4 fraction = place - toFloats(index);
        alignas(16) int32_t at[4];
        storeAligned(at, index);
        // Each pair is (sample below, sample above).
        Floats4 below;
        Floats4 above;
        loadPairs(table, at, below, above);
        const Floats4 value = below + (above - below) * fraction;
        storeAligned(&weighted[k], value * Floats4::load(&weights[k]));
        store(&positions[k], place + Floats4::load(&steps[k]));
    }
    for (int32_t k = 0; k < kHarmonics; ++k) sum += weighted[k];
    return true;
}
