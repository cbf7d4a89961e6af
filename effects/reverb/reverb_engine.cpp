#include "effects/reverb/reverb_engine.h"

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
    for (int i = 0; i < kCombCount; ++i) {
        attach(leftCombs[i], kLeftCombSamples[i]);
        attach(rightCombs[i], kLeftCombSamples[i] + kRightSpreadSamples);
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

// The combs share one set of loop coefficients, so this runs every frame for
// the price of one store each rather than sixteen.
void ReverbEngine::updateCoefficients() {
    wet1 = wet * (width + 1.0f) * 0.5f;
    wet2 = wet * (1.0f - width) * 0.5f;
    combTuning.feedback = roomSize;
    combTuning.damp1 = damping;
    combTuning.damp2 = 1.0f - damping;
}

void ReverbEngine::clearBuffers() {
    for (float& sample : delayMemory) sample = 0.0f;
}

void ReverbEngine::clearAfterNonFinite() {
    clearBuffers();
    for (CombFilter& comb : leftCombs) comb.filterState = 0.0f;
    for (CombFilter& comb : rightCombs) comb.filterState = 0.0f;
}

void ReverbEngine::processBlock(float** inputs, float** outputs, VstInt32 frames, const ReverbRamps& ramps,
                                Write write) {
    const float feedTrim = static_cast<float>(gainFromParameter(kFeedTrimParameter, kSpan48));
    const float wetBoost = static_cast<float>(gainFromParameter(kWetBoostParameter, kSpan48));
    // The gain law is a power: evaluated only when the dry value moves, which
    // it does for one glide in a while.
    float dryValue = std::numeric_limits<float>::quiet_NaN();
    float dryGain = 0.0f;
    // The feed enters every comb: a NaN or infinity in it clears the
    // network at the end of the block.
    bool allFinite = true;
    // The filters and coefficients run on copies for the block: the delay
    // lines and output buffers cannot alias locals, so the compiler need not
    // reload them after every sample it stores.
    CombFilter combs[2][kCombCount];
    AllpassFilter allpasses[2][kAllpassCount];
    std::copy(std::begin(leftCombs), std::end(leftCombs), combs[0]);
    std::copy(std::begin(rightCombs), std::end(rightCombs), combs[1]);
    std::copy(std::begin(leftAllpasses), std::end(leftAllpasses), allpasses[0]);
    std::copy(std::begin(rightAllpasses), std::end(rightAllpasses), allpasses[1]);
    const float gain = inputGain;
    const float ownWet = wet1;
    const float crossWet = wet2;
    const float threshold = kneeThreshold;
    const float level = kneeLevel;
    CombTuning tuning = combTuning;
    float brightness = 0.0f;
    bool anyFrame = false;
    renderFrames(
        inputs, outputs, frames, write, [&](float inLeft, float inRight) __attribute__((always_inline)) {
            ramps.dry.advance();
            ramps.depth.advance();
            ramps.brightness.advance();
            // As setDamping and updateCoefficients would set them.
            brightness = ramps.brightness.getCurrent();
            anyFrame = true;
            const float damp = distanceFromOne(brightness) * 0.4f;
            tuning.damp1 = damp;
            tuning.damp2 = 1.0f - damp;

            const float feed = (inLeft + inRight) * gain * feedTrim;
            allFinite &= std::isfinite(feed);
            float wetLeft = 0.0f;
            float wetRight = 0.0f;
            for (int i = 0; i < kCombCount; ++i) {
                wetLeft += combs[0][i].process(feed, tuning);
                wetRight += combs[1][i].process(feed, tuning);
            }
            for (int i = 0; i < kAllpassCount; ++i) {
                wetLeft = allpasses[0][i].process(wetLeft);
                wetRight = allpasses[1][i].process(wetRight);
            }
            // A NaN or infinity that got in comes out here no later than one
            // line length later, or huge finite input overflowed inside the
            // network: it starts afresh at once rather than sound it.
            if (!(std::isfinite(wetLeft) && std::isfinite(wetRight))) {
                clearBuffers();
                for (auto& side : combs)
                    for (CombFilter& comb : side) comb.filterState = 0.0f;
                wetLeft = 0.0f;
                wetRight = 0.0f;
            }

            const float sumLeft = wetLeft * ownWet + wetRight * crossWet;
            const float sumRight = wetRight * ownWet + wetLeft * crossWet;
            const float wetScale = wetBoost * ramps.depth.getCurrent();
            const float outLeft = clampToFloatRange(wetScale * kneeCompress(sumLeft, threshold, level));
            const float outRight = clampToFloatRange(wetScale * kneeCompress(sumRight, threshold, level));
            // Adding gives the wet part alone.
            if (write == Write::add) return StereoSample{outLeft, outRight};
            const float value = ramps.dry.getCurrent();
            if (value != dryValue) {
                dryValue = value;
                dryGain = value == 0.0f ? 0.0f : gainFromParameterAsFloat(value, kSpan48);
            }
            return StereoSample{clampToFloatRange(inLeft * dryGain + outLeft),
                                clampToFloatRange(inRight * dryGain + outRight)};
        });
    std::copy(std::begin(combs[0]), std::end(combs[0]), leftCombs);
    std::copy(std::begin(combs[1]), std::end(combs[1]), rightCombs);
    std::copy(std::begin(allpasses[0]), std::end(allpasses[0]), leftAllpasses);
    std::copy(std::begin(allpasses[1]), std::end(allpasses[1]), rightAllpasses);
    // The damping the last frame used, as the per-frame setDamping left it.
    if (anyFrame) setDamping(distanceFromOne(brightness));
    if (!allFinite) clearAfterNonFinite();
}
