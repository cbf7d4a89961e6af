#include "effects/tremolo/wavetable.h"

#include <emmintrin.h>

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
        const __m128 place = _mm_load_ps(&position[k]);
        const __m128i index = _mm_cvttps_epi32(place);
        const __m128 fraction = _mm_sub_ps(place, _mm_cvtepi32_ps(index));
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
        // Each pair is (sample below, sample above).
        __m128 pairs01 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + at[0]));
        pairs01 = _mm_loadh_pi(pairs01, reinterpret_cast<const __m64*>(table + at[1]));
        __m128 pairs23 = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(table + at[2]));
        pairs23 = _mm_loadh_pi(pairs23, reinterpret_cast<const __m64*>(table + at[3]));
        const __m128 below = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 above = _mm_shuffle_ps(pairs01, pairs23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 value = _mm_add_ps(below, _mm_mul_ps(_mm_sub_ps(above, below), fraction));
        _mm_store_ps(&weighted[k], _mm_mul_ps(value, _mm_loadu_ps(&weights[k])));
        _mm_storeu_ps(&positions[k], _mm_add_ps(place, _mm_loadu_ps(&steps[k])));
    }
    for (int32_t k = 0; k < kHarmonics; ++k) sum += weighted[k];
    return true;
}
