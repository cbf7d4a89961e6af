#include "effects/reverb/reverb_engine.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"
#include "effectlib/knee.h"
#include "frame/float_range.h"

namespace {

// Left channel; each right line is kRightSpreadSamples longer.
constexpr int32_t kLeftCombSamples[ReverbEngine::kCombCount] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kLeftAllpassSamples[ReverbEngine::kAllpassCount] = {556, 441, 341, 225};

constexpr int32_t totalDelaySamples() {
    int32_t total = 0;
    for (int32_t samples : kLeftCombSamples) total += 2 * samples + ReverbEngine::kRightSpreadSamples;
    for (int32_t samples : kLeftAllpassSamples) total += 2 * samples + ReverbEngine::kRightSpreadSamples;
    return total;
}
static_assert(totalDelaySamples() == ReverbEngine::kDelayMemorySamples, "delay memory holds every line exactly");

// The fixed trims, as points of the gain law with span 48.
constexpr float kFeedTrimParameter = 0.3f;
constexpr float kWetBoostParameter = 0.6f;

}  // namespace

ReverbEngine::ReverbEngine() {
    float* next = delayMemory;
    auto attach = [&next](auto& filter, int32_t samples) {
        filter.buffer = next;
        filter.size = samples;
        next += samples;
    };
    auto attachComb = [&next, this](int line, int32_t samples) {
        combs.buffer[line] = next;
        combs.size[line] = samples;
        next += samples;
    };
    for (int i = 0; i < kCombCount; ++i) {
        attachComb(i, kLeftCombSamples[i]);
        attachComb(kCombCount + i, kLeftCombSamples[i] + kRightSpreadSamples);
    }
    for (int i = 0; i < kAllpassCount; ++i) {
        attach(leftAllpasses[i], kLeftAllpassSamples[i]);
        attach(rightAllpasses[i], kLeftAllpassSamples[i] + kRightSpreadSamples);
    }
    setWetLevel(1.0f / 3.0f);
    setRoomSize(0.5f);
    setDamping(0.5f);
    setWidth(1.0f);
    setKneeThreshold(1.0f);
    setKneeLevel(1.0f);
    clearBuffers();
}

void ReverbEngine::setRoomSize(float size) {
    roomSize = size * 0.28f + 0.7f;
    updateCoefficients();
}

void ReverbEngine::setDamping(float amount) {
    damping = amount * 0.4f;
    updateCoefficients();
}

void ReverbEngine::setWetLevel(float level) {
    wet = level * 3.0f;
    updateCoefficients();
}

void ReverbEngine::setWidth(float newWidth) {
    width = newWidth;
    updateCoefficients();
}

void ReverbEngine::setKneeThreshold(float threshold) {
    kneeThreshold = threshold;
    updateCoefficients();
}

void ReverbEngine::setKneeLevel(float level) {
    kneeLevel = level;
    updateCoefficients();
}

// The combs' loop coefficients (the room size as feedback, the damping) are
// shared by all sixteen and read where they are used.
void ReverbEngine::updateCoefficients() {
    wet1 = wet * (width + 1.0f) * 0.5f;
    wet2 = wet * (1.0f - width) * 0.5f;
}

void ReverbEngine::clearBuffers() {
    for (float& sample : delayMemory) sample = 0.0f;
}

// What the combs need of one frame, each value in all four lanes so that a
// vector step reads it with one load.
struct CombFrameLaws {
    __m128 feed;
    __m128 damp1;
    __m128 damp2;
};

namespace {

// The network runs a block in pieces of at most this many frames: the laws
// of each frame are worked out first into arrays of this length.
constexpr VstInt32 kChunkFrames = 256;

// flushDenormal on four samples at once.
inline __m128 flushDenormals(__m128 x) {
    const __m128 exponentBits = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
    const __m128 tiny = _mm_cmpeq_ps(_mm_and_ps(x, exponentBits), _mm_setzero_ps());
    return _mm_andnot_ps(tiny, x);
}

// One frame through every comb, one comb at a time: the path for frames
// around the point where a line wraps.
void stepCombsOneFrame(CombBank& bank, float feed, float damp1, float damp2, float feedback, float& wetLeft,
                       float& wetRight) {
    wetLeft = 0.0f;
    wetRight = 0.0f;
    for (int i = 0; i < CombBank::kLines; ++i) {
        float& sample = bank.buffer[i][bank.index[i]];
        const float y = flushDenormal(sample);
        bank.filterState[i] = flushDenormal(y * damp2 + bank.filterState[i] * damp1);
        sample = feed + bank.filterState[i] * feedback;
        if (++bank.index[i] >= bank.size[i]) bank.index[i] = 0;
        (i < ReverbEngine::kCombCount ? wetLeft : wetRight) += y;
    }
}

// Four frames through four combs (lines first..first+3), none of which wraps
// within them: each comb's arithmetic exactly as in stepCombsOneFrame, the
// four combs in the lanes of one register. The lines are read and written
// four frames at a time and turned between frames-in-lanes and
// combs-in-lanes. The combs' outputs are added to `sum` (four frames) one
// comb after the other.
[[gnu::always_inline]] inline void stepCombQuad(CombBank& bank, int first, VstInt32 offset, __m128& state,
                                                const CombFrameLaws* laws, __m128 feedback, __m128& sum) {
    float* lines[4];
    for (int c = 0; c < 4; ++c) lines[c] = bank.buffer[first + c] + bank.index[first + c] + offset;
    __m128 read0 = _mm_loadu_ps(lines[0]);
    __m128 read1 = _mm_loadu_ps(lines[1]);
    __m128 read2 = _mm_loadu_ps(lines[2]);
    __m128 read3 = _mm_loadu_ps(lines[3]);
    _MM_TRANSPOSE4_PS(read0, read1, read2, read3);
    __m128 read[4] = {read0, read1, read2, read3};
    __m128 written[4];
    for (int f = 0; f < 4; ++f) {
        read[f] = flushDenormals(read[f]);
        state = flushDenormals(_mm_add_ps(_mm_mul_ps(read[f], laws[f].damp2), _mm_mul_ps(state, laws[f].damp1)));
        written[f] = _mm_add_ps(laws[f].feed, _mm_mul_ps(state, feedback));
    }
    _MM_TRANSPOSE4_PS(written[0], written[1], written[2], written[3]);
    for (int c = 0; c < 4; ++c) _mm_storeu_ps(lines[c], written[c]);
    _MM_TRANSPOSE4_PS(read[0], read[1], read[2], read[3]);
    for (int c = 0; c < 4; ++c) sum = _mm_add_ps(sum, read[c]);
}

// Frames [from, to) of the feed through all sixteen combs; each side's
// outputs summed comb by comb in order, as a scalar loop would.
void runCombs(CombBank& bank, const CombFrameLaws* laws, float feedback, VstInt32 from, VstInt32 to, float* wetLeft,
              float* wetRight) {
    const __m128 feedbacks = _mm_set1_ps(feedback);
    VstInt32 n = from;
    while (n < to) {
        VstInt32 room = to - n;
        for (int i = 0; i < CombBank::kLines; ++i) room = std::min(room, bank.size[i] - bank.index[i]);
        const VstInt32 quadFrames = room & ~3;
        if (quadFrames == 0) {
            const CombFrameLaws& frame = laws[n];
            stepCombsOneFrame(bank, frame.feed[0], frame.damp1[0], frame.damp2[0], feedback, wetLeft[n], wetRight[n]);
            ++n;
            continue;
        }
        __m128 states[4];
        for (int g = 0; g < 4; ++g) states[g] = _mm_loadu_ps(bank.filterState + 4 * g);
        for (VstInt32 offset = 0; offset < quadFrames; offset += 4) {
            const VstInt32 f = n + offset;
            __m128 left = _mm_setzero_ps();
            stepCombQuad(bank, 0, offset, states[0], laws + f, feedbacks, left);
            stepCombQuad(bank, 4, offset, states[1], laws + f, feedbacks, left);
            _mm_storeu_ps(wetLeft + f, left);
            __m128 right = _mm_setzero_ps();
            stepCombQuad(bank, 8, offset, states[2], laws + f, feedbacks, right);
            stepCombQuad(bank, 12, offset, states[3], laws + f, feedbacks, right);
            _mm_storeu_ps(wetRight + f, right);
        }
        for (int g = 0; g < 4; ++g) _mm_storeu_ps(bank.filterState + 4 * g, states[g]);
        for (int i = 0; i < CombBank::kLines; ++i) {
            bank.index[i] += quadFrames;
            if (bank.index[i] >= bank.size[i]) bank.index[i] = 0;
        }
        n += quadFrames;
    }
}

// `frames` samples of `signal` through one all-pass, in place. Within a
// stretch where the line does not wrap, no frame reads what another wrote,
// so four frames go through at once.
void runAllpass(AllpassFilter& allpass, float* signal, VstInt32 frames) {
    const __m128 feedback = _mm_set1_ps(AllpassFilter::kFeedback);
    VstInt32 n = 0;
    while (n < frames) {
        const VstInt32 stretch = std::min(frames - n, allpass.size - allpass.index);
        float* line = allpass.buffer + allpass.index;
        float* x = signal + n;
        VstInt32 k = 0;
        for (; k + 4 <= stretch; k += 4) {
            const __m128 in = _mm_loadu_ps(x + k);
            const __m128 delayed = flushDenormals(_mm_loadu_ps(line + k));
            _mm_storeu_ps(line + k, _mm_add_ps(in, _mm_mul_ps(delayed, feedback)));
            _mm_storeu_ps(x + k, _mm_sub_ps(delayed, in));
        }
        for (; k < stretch; ++k) x[k] = AllpassFilter::step(line[k], x[k]);
        allpass.index += stretch;
        if (allpass.index >= allpass.size) allpass.index = 0;
        n += stretch;
    }
}

}  // namespace

void ReverbEngine::clearAfterNonFinite() {
    clearBuffers();
    for (float& state : combs.filterState) state = 0.0f;
}

void ReverbEngine::runNetwork(const CombFrameLaws* laws, VstInt32 from, VstInt32 to, float* wetLeft, float* wetRight) {
    runCombs(combs, laws, roomSize, from, to, wetLeft, wetRight);
    for (int j = 0; j < kAllpassCount; ++j) {
        runAllpass(leftAllpasses[j], wetLeft + from, to - from);
        runAllpass(rightAllpasses[j], wetRight + from, to - from);
    }
}

// Moves every line's position `frames` frames back.
void ReverbEngine::rewindLines(VstInt32 frames) {
    auto rewind = [frames](int32_t& index, int32_t size) { index = ((index - frames) % size + size) % size; };
    for (int i = 0; i < CombBank::kLines; ++i) rewind(combs.index[i], combs.size[i]);
    for (AllpassFilter& allpass : leftAllpasses) rewind(allpass.index, allpass.size);
    for (AllpassFilter& allpass : rightAllpasses) rewind(allpass.index, allpass.size);
}

void ReverbEngine::processBlock(float** inputs, float** outputs, VstInt32 frames, const ReverbRamps& ramps,
                                Write write) {
    if (frames <= 0 || inputs == nullptr || outputs == nullptr) return;
    if (!inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
    const float feedTrim = static_cast<float>(gainFromParameter(kFeedTrimParameter, kSpan48));
    const float wetBoost = static_cast<float>(gainFromParameter(kWetBoostParameter, kSpan48));
    // The gain law is a power: evaluated only when the dry value moves, which
    // it does for one glide in a while.
    float dryValue = std::numeric_limits<float>::quiet_NaN();
    float dryGain = 0.0f;
    // The feed enters every comb: a NaN or infinity in it clears the
    // network at the end of the block.
    bool allFinite = true;
    float brightness = 0.0f;
    const float ownWet = wet1;
    const float crossWet = wet2;
    const float threshold = kneeThreshold;
    const float level = kneeLevel;

    BlockRamp dryRamp(ramps.dry);
    BlockRamp depthRamp(ramps.depth);
    BlockRamp brightnessRamp(ramps.brightness);
    const bool settled = dryRamp.isSettled() && depthRamp.isSettled() && brightnessRamp.isSettled();
    renderSettledOrGliding(settled, [&](auto settledType) {
        constexpr bool kSettled = decltype(settledType)::value;
        for (VstInt32 start = 0; start < frames; start += kChunkFrames) {
            const VstInt32 count = std::min(kChunkFrames, frames - start);
            float* const inLeft = inputs[0] + start;
            float* const inRight = inputs[1] + start;
            // Every frame's ramps and feed first; the inputs are read before any
            // output of these frames is written, so in-place buffers stay safe.
            CombFrameLaws laws[kChunkFrames];
            float depthValues[kChunkFrames];
            float dryValues[kChunkFrames];
            for (VstInt32 n = 0; n < count; ++n) {
                dryValues[n] = dryRamp.next<kSettled>();
                depthValues[n] = depthRamp.next<kSettled>();
                // As setDamping would set it.
                brightness = brightnessRamp.next<kSettled>();
                const float damp = distanceFromOne(brightness) * 0.4f;
                const float feed = (inLeft[n] + inRight[n]) * inputGain * feedTrim;
                allFinite &= std::isfinite(feed);
                laws[n] = {_mm_set1_ps(feed), _mm_set1_ps(damp), _mm_set1_ps(1.0f - damp)};
            }

            alignas(16) float wetLeft[kChunkFrames];
            alignas(16) float wetRight[kChunkFrames];
            runNetwork(laws, 0, count, wetLeft, wetRight);
            // A NaN or infinity that got in comes out here no later than one line
            // length later, or huge finite input overflowed inside the network:
            // it starts afresh at that frame rather than sound it, and the frames
            // after it run again through the cleared network.
            for (VstInt32 n = 0; n < count; ++n) {
                if (std::isfinite(wetLeft[n]) && std::isfinite(wetRight[n])) continue;
                clearAfterNonFinite();
                wetLeft[n] = 0.0f;
                wetRight[n] = 0.0f;
                rewindLines(count - (n + 1));
                runNetwork(laws, n + 1, count, wetLeft, wetRight);
            }

            float* chunkInputs[2] = {inLeft, inRight};
            float* chunkOutputs[2] = {outputs[0] + start, outputs[1] + start};
            VstInt32 n = 0;
            renderFrames(
                chunkInputs, chunkOutputs, count,
                write, [&](float frameLeft, float frameRight) __attribute__((always_inline)) {
                    const float left = wetLeft[n];
                    const float right = wetRight[n];
                    const float depth = depthValues[n];
                    const float value = dryValues[n];
                    ++n;
                    // Both channels' knee, wet scale and dry mix in the lanes of one register.
                    const __m128 sums =
                        _mm_setr_ps(left * ownWet + right * crossWet, right * ownWet + left * crossWet, 0.0f, 0.0f);
                    const float wetScale = wetBoost * depth;
                    const __m128 wetOut = clampLanesToFloatRange(
                        _mm_mul_ps(_mm_set1_ps(wetScale), kneeCompressPair(sums, threshold, level)));
                    // Adding gives the wet part alone.
                    if (write == Write::add) return stereoSampleOfLanes(wetOut);
                    if (value != dryValue) {
                        dryValue = value;
                        dryGain = value == 0.0f ? 0.0f : gainFromParameterAsFloat(value, kSpan48);
                    }
                    const __m128 dry = _mm_mul_ps(_mm_setr_ps(frameLeft, frameRight, 0.0f, 0.0f), _mm_set1_ps(dryGain));
                    return stereoSampleOfLanes(clampLanesToFloatRange(_mm_add_ps(dry, wetOut)));
                });
        }
    });
    // The damping the last frame used, as the per-frame setDamping left it.
    setDamping(distanceFromOne(brightness));
    if (!allFinite) clearAfterNonFinite();
}
