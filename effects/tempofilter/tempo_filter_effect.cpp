#include "effects/tempofilter/tempo_filter_effect.h"

#include <cmath>

#include "effectlib/block_gain.h"
#include "effectlib/float_math.h"
#include "effectlib/gain_laws.h"
#include "effectlib/tempo.h"
#include "effectlib/value_memo.h"
#include "frame/float_range.h"

namespace {

// Beats per rise or fall of the sweep, 1 ... 32.
double beatsPerHalfSweep(float everyN) { return floorValue(everyN * 31.0f) + 1.0; }

// A cutoff value times this is the frequency shown.
constexpr float kCutoffDisplayHz = 20000.0f;

const ParameterInfo kParameters[] = {
    {"Input Gain", "dB", 0.5f, kGlideSteps, ParameterDisplay::decibels(kSpan24)},
    // 100 BPM
    {"Tempo", "BPM", 0.33333334f, 0, ParameterDisplay::wholeNumber(wholeBeatsPerMinuteOfFloatProduct, kTempoRangeBpm)},
    {"Every n", "Beats", 0.0f, 0, ParameterDisplay::wholeNumber(beatsPerHalfSweep)},
    {"Cutoff (Hi)", "Hz", 1.0f, kGlideSteps, ParameterDisplay::scaled(kCutoffDisplayHz)},
    {"Cutoff (Lo)", "Hz", 0.05f, kGlideSteps, ParameterDisplay::scaled(kCutoffDisplayHz)},
    {"Resonance", "%", 0.0f, kGlideSteps, ParameterDisplay::percent()},
};

}  // namespace

TempoFilterEffect::TempoFilterEffect(audioMasterCallback host, VstInt32 uniqueId)
    : KetterhollowEffect(host, uniqueId, kParameters) {
    recomputePeriod();
}

void TempoFilterEffect::setParameter(VstInt32 index, float value) {
    // Raised before it is set, so processing never sees a tempo of 0 BPM.
    if (index == kTempo) value = tempoTarget(value);
    KetterhollowEffect::setParameter(index, value);
    if (index == kTempo || index == kEveryN) recomputePeriod();
}

// The accumulating entry does nothing: the outputs keep what they hold.
void TempoFilterEffect::process(float**, float**, VstInt32) {}

namespace {

// The input times the gain, rounded to a float. A huge finite sample times a
// gain above 1 stays the largest float; a NaN or infinity passes, for the
// clearing after the block.
float drive(float product, float x) { return std::isfinite(x) ? clampToFloatRange(product) : product; }

}  // namespace

// Both channels' ladders in the two lanes of double registers. Per channel
// and sample, with feedback = 4 resonance (1 - 0.15 f^2), the first stage
// takes in = (x - feedback * last output) * 0.35013 * f^2 * f^2 and every
// stage, in order, gives out = float(in + 0.3 * its last input + (1 - f) *
// its last output), keeps float(in) as its input and hands out on as the next
// stage's in: the memories are kept as floats. The stages form one chain
// from a frame's last output to the next frame's, and that chain bounds the
// filter's speed. It runs ahead on sums that keep each stage's carried terms
// (0.3 of what entered, 1 - f of what came out) off it, and on one product
// for the input's scaling. Those round to the same floats in all but the
// rarest frames; every stage is checked against the law's own sum, and a
// frame where one differs is done again by the law, a branch the processor
// predicts past rather than waits for.
class TempoFilterEffect::LadderPair {
public:
    LadderPair(const Ladder& left, const Ladder& right) {
        for (int k = 0; k < 4; ++k) {
            state.input[k] = lanes::Doubles2::of(left.stages[k].input, right.stages[k].input);
            state.output[k] = lanes::Doubles2::of(left.stages[k].output, right.stages[k].output);
        }
    }

    void store(Ladder& left, Ladder& right) const {
        for (int k = 0; k < 4; ++k) {
            left.stages[k].input = lowLane(state.input[k]);
            right.stages[k].input = highLane(state.input[k]);
            left.stages[k].output = lowLane(state.output[k]);
            right.stages[k].output = highLane(state.output[k]);
        }
    }

    [[gnu::always_inline]] StereoSample sample(float left, float right, double f, float resonance) {
        using namespace lanes;
        const double feedback = 4.0 * resonance * (1.0 - 0.15 * f * f);
        const Doubles2 x = widen(Floats4::pair(left, right));
        const Doubles2 fed = x - Doubles2::all(feedback) * state.output[3];
        const Doubles2 fSquared = Doubles2::all(f * f);
        const Doubles2 exactStart = fed * Doubles2::all(0.35013) * fSquared * fSquared;
        const Doubles2 quickStart = fed * Doubles2::all(0.35013 * (f * f) * (f * f));
        const Doubles2 oneMinusF = Doubles2::all(1.0 - f);
        Lanes next;
        Mask4 agrees = allLanes();
        Doubles2 quickIn = quickStart;
        Doubles2 exactIn = exactStart;
        for (int k = 0; k < 4; ++k) {
            const Doubles2 enteredPart = Doubles2::all(0.3) * state.input[k];
            const Doubles2 keptPart = oneMinusF * state.output[k];
            const Floats4 quick = narrow(quickIn + (enteredPart + keptPart));
            const Floats4 exact = narrow((exactIn + enteredPart) + keptPart);
            agrees = agrees & sameBits(quick, exact);
            next.input[k] = widen(narrow(exactIn));
            next.output[k] = widen(quick);
            // From here on the quick output is the law's, once checked.
            quickIn = exactIn = next.output[k];
        }
        if (__builtin_expect(!bothLow(agrees), 0)) next = lawFrame(state, exactStart, oneMinusF);
        state = next;
        return {lowLane(state.output[3]), highLane(state.output[3])};
    }

private:
    struct Lanes {
        lanes::Doubles2 input[4];
        lanes::Doubles2 output[4];
    };

    // The law's sums from the frame's start. Out of line and on copies, so
    // the states stay in registers on the usual path.
    [[gnu::noinline]] static Lanes lawFrame(Lanes old, lanes::Doubles2 stageInput, lanes::Doubles2 oneMinusF) {
        using namespace lanes;
        Lanes next;
        for (int k = 0; k < 4; ++k) {
            const Doubles2 sum = (stageInput + Doubles2::all(0.3) * old.input[k]) + oneMinusF * old.output[k];
            next.input[k] = widen(narrow(stageInput));
            next.output[k] = widen(narrow(sum));
            stageInput = next.output[k];
        }
        return next;
    }

    static float lowLane(lanes::Doubles2 x) { return static_cast<float>(lanes::first(x)); }
    static float highLane(lanes::Doubles2 x) { return static_cast<float>(lanes::second(x)); }

    Lanes state;
};

void TempoFilterEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void TempoFilterEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    ParameterRamp& tempo = ramp(kTempo);
    ParameterRamp& everyN = ramp(kEveryN);
    BlockRamp cutoffHigh(ramp(kCutoffHigh));
    BlockRamp cutoffLow(ramp(kCutoffLow));
    BlockRamp resonance(ramp(kResonance));
    ValueMemo<double> gainMemo;
    BlockGain<double> gain(ramp(kInputGain), sampleFrames, kSpan24, gainMemo,
                           [](float x) { return gainFromParameter(x, kSpan24); });
    // A gain that glides needs a new power every frame: a close one decides
    // the products then.
    const bool gainGlides = !gain.isSettled();
    // The sweep and ladders run on copies for the block: the output buffers
    // cannot alias locals, so they stay in registers from frame to frame.
    Sweep blockSweep = sweep;
    LadderPair ladderPair(ladders[0], ladders[1]);
    const bool settled = gain.isSettled() && cutoffHigh.isSettled() && cutoffLow.isSettled() && resonance.isSettled();
    renderSettledOrGliding(settled, [&](auto settledType) {
        constexpr bool kSettled = decltype(settledType)::value;
        renderFrames(
            inputs, outputs, sampleFrames, write, [&](float inLeft, float inRight) __attribute__((always_inline)) {
                const auto [gainValue, power] = gain.next<kSettled>();
                const float high = cutoffHigh.next<kSettled>();
                const float low = cutoffLow.next<kSettled>();
                const float q = resonance.next<kSettled>();
                // Tempo and beat count apply at once; they differ from the value read
                // before the advance only when another thread set them in between.
                const float tempoBefore = tempo.getCurrent();
                tempo.advance();
                const float everyNBefore = everyN.getCurrent();
                everyN.advance();
                if (tempo.getCurrent() != tempoBefore || everyN.getCurrent() != everyNBefore) {
                    recomputePeriod();
                    // As resetSweep does.
                    blockSweep = Sweep{};
                    ladderPair = LadderPair(Ladder{}, Ladder{});
                }
                float productLeft;
                float productRight;
                if (gainGlides) {
                    GainTimesSample gained(gainValue, kSpan24, power);
                    const StereoSample product = stereoSampleOfLanes(gained(lanes::Floats4::pair(inLeft, inRight)));
                    productLeft = product.left;
                    productRight = product.right;
                } else {
                    productLeft = static_cast<float>(power * inLeft);
                    productRight = static_cast<float>(power * inRight);
                }
                // P is read once a frame; the one sweep position and the glides read
                // here serve both channels.
                const float period = sweepPeriodSamples.load(std::memory_order_relaxed);
                const double f = nextCutoff(blockSweep, period, high, low);
                return ladderPair.sample(drive(productLeft, inLeft), drive(productRight, inRight), f, q);
            });
    });
    sweep = blockSweep;
    ladderPair.store(ladders[0], ladders[1]);
    clearNonFiniteLadders();
}

void TempoFilterEffect::suspend() {
    KetterhollowEffect::suspend();
    resetSweep();
}

double TempoFilterEffect::nextCutoff(Sweep& sweep, float periodSamples, float cutoffHigh, float cutoffLow) {
    // Position on the triangle: the direction turns on the sample where the
    // remainder reaches P - 1, after that sample's value is taken.
    ++sweep.samples;
    const double period = periodSamples;
    const double remainder = sweep.remainder.next(sweep.samples, period);
    const double u = remainder / period;
    const double position = sweep.falling ? 1.0 - u : u;
    if (remainder >= period - 1.01) sweep.falling = !sweep.falling;

    const double low = cutoffLow;
    const double high = cutoffHigh;
    return (low + position * (high - low)) * 1.16;
}

void TempoFilterEffect::recomputePeriod() {
    const float beatMilliseconds =
        static_cast<float>(60000.0 / wholeBeatsPerMinuteOfFloatProduct(ramp(kTempo).getCurrent()));
    const double samplesPerBeat =
        std::floor(static_cast<double>(getSampleRate()) * (static_cast<double>(beatMilliseconds) * 0.001));
    const float period = static_cast<float>(beatsPerHalfSweep(ramp(kEveryN).getCurrent()) * samplesPerBeat);
    // A host's rate of 0, below 0, NaN or too small for one sample a beat
    // gives no usable period: the sweep keeps the last one.
    if (std::isfinite(period) && period >= 1.0f) sweepPeriodSamples.store(period, std::memory_order_relaxed);
}

void TempoFilterEffect::resetSweep() {
    sweep = Sweep{};
    for (Ladder& ladder : ladders) ladder = Ladder{};
}

// Once per block: a NaN or infinity (from the input, or a run-away at full
// resonance) would otherwise stay in a ladder for good.
void TempoFilterEffect::clearNonFiniteLadders() {
    for (Ladder& ladder : ladders) {
        bool finite = true;
        for (const LadderStage& stage : ladder.stages)
            finite = finite && std::isfinite(stage.input) && std::isfinite(stage.output);
        if (!finite) ladder = Ladder{};
    }
}
