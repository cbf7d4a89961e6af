#include "effects/reverb/reverb_engine.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"
#include "effectlib/knee.h"
#include "effectlib/lanes.h"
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
    lanes::Floats4 feed;
    lanes::Floats4 damp1;
    lanes::Floats4 damp2;
};

namespace {

// The network runs a block in pieces of at most this many frames: the laws
// of each frame are worked out first into arrays of this length.
constexpr VstInt32 kChunkFrames = 256;

// flushDenormal on four samples at once.
inline lanes::Floats4 flushDenormals(lanes::Floats4 x) {
    using namespace lanes;
    const Mask4 tiny = equal(bitAnd(x, Floats4::allBits(0x7f800000)), Floats4::zero());
    return zeroWhere(tiny, x);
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
[[gnu::always_inline]] inline void stepCombQuad(CombBank& bank, int first, VstInt32 offset, lanes::Floats4& state,
                                                const CombFrameLaws* laws, lanes::Floats4 feedback,
                                                lanes::Floats4& sum) {
    using namespace lanes;
    float* lines[4];
    for (int c = 0; c < 4; ++c) lines[c] = bank.buffer[first + c] + bank.index[first + c] + offset;
    Floats4 read0 = Floats4::load(lines[0]);
    Floats4 read1 = Floats4::load(lines[1]);
    Floats4 read2 = Floats4::load(lines[2]);
    Floats4 read3 = Floats4::load(lines[3]);
    transpose(read0, read1, read2, read3);
    Floats4 read[4] = {read0, read1, read2, read3};
    Floats4 written[4];
    for (int f = 0; f < 4; ++f) {
        read[f] = flushDenormals(read[f]);
        state = flushDenormals(read[f] * laws[f].damp2 + state * laws[f].damp1);
        written[f] = laws[f].feed + state * feedback;
    }
    transpose(written[0], written[1], written[2], written[3]);
    for (int c = 0; c < 4; ++c) store(lines[c], written[c]);
    transpose(read[0], read[1], read[2], read[3]);
    for (int c = 0; c < 4; ++c) sum = sum + read[c];
}

// Frames [from, to) of the feed through all sixteen combs; each side's
// outputs summed comb by comb in order, as a scalar loop would.
void runCombs(CombBank& bank, const CombFrameLaws* laws, float feedback, VstInt32 from, VstInt32 to, float* wetLeft,
              float* wetRight) {
    using namespace lanes;
    const Floats4 feedbacks = Floats4::all(feedback);
    VstInt32 n = from;
    while (n < to) {
        VstInt32 room = to - n;
        for (int i = 0; i < CombBank::kLines; ++i) room = std::min(room, bank.size[i] - bank.index[i]);
        const VstInt32 quadFrames = room & ~3;
        if (quadFrames == 0) {
            const CombFrameLaws& frame = laws[n];
            stepCombsOneFrame(bank, lanes::first(frame.feed), lanes::first(frame.damp1), lanes::first(frame.damp2),
                              feedback, wetLeft[n], wetRight[n]);
            ++n;
            continue;
        }
        Floats4 states[4];
        for (int g = 0; g < 4; ++g) states[g] = Floats4::load(bank.filterState + 4 * g);
        for (VstInt32 offset = 0; offset < quadFrames; offset += 4) {
            const VstInt32 f = n + offset;
            Floats4 left = Floats4::zero();
            stepCombQuad(bank, 0, offset, states[0], laws + f, feedbacks, left);
            stepCombQuad(bank, 4, offset, states[1], laws + f, feedbacks, left);
            store(wetLeft + f, left);
            Floats4 right = Floats4::zero();
            stepCombQuad(bank, 8, offset, states[2], laws + f, feedbacks, right);
            stepCombQuad(bank, 12, offset, states[3], laws + f, feedbacks, right);
            store(wetRight + f, right);
        }
        for (int g = 0; g < 4; ++g) store(bank.filterState + 4 * g, states[g]);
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
    using namespace lanes;
    const Floats4 feedback = Floats4::all(AllpassFilter::kFeedback);
    VstInt32 n = 0;
    while (n < frames) {
        const VstInt32 stretch = std::min(frames - n, allpass.size - allpass.index);
        float* line = allpass.buffer + allpass.index;
        float* x = signal + n;
        VstInt32 k = 0;
        for (; k + 4 <= stretch; k += 4) {
            const Floats4 in = Floats4::load(x + k);
            const Floats4 delayed = flushDenormals(Floats4::load(line + k));
            store(line + k, in + delayed * feedback);
            store(x + k, delayed - in);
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
                laws[n] = {lanes::Floats4::all(feed), lanes::Floats4::all(damp), lanes::Floats4::all(1.0f - damp)};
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
                    using namespace lanes;
                    const Floats4 sums =
                        Floats4::pair(left * ownWet + right * crossWet, right * ownWet + left * crossWet);
                    const float wetScale = wetBoost * depth;
                    const Floats4 wetOut =
                        clampLanesToFloatRange(Floats4::all(wetScale) * kneeCompressPair(sums, threshold, level));
                    // Adding gives the wet part alone.
                    if (write == Write::add) return stereoSampleOfLanes(wetOut);
                    if (value != dryValue) {
                        dryValue = value;
                        dryGain = value == 0.0f ? 0.0f : gainFromParameterAsFloat(value, kSpan48);
                    }
                    const Floats4 dry = Floats4::pair(frameLeft, frameRight) * Floats4::all(dryGain);
                    return stereoSampleOfLanes(clampLanesToFloatRange(dry + wetOut));
                });
        }
    });
    // The damping the last frame used, as the per-frame setDamping left it.
    setDamping(distanceFromOne(brightness));
    if (!allFinite) clearAfterNonFinite();
}
