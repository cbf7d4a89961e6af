/*
 * Advances the tremolo's low-frequency generators one frame at a time. Each generator keeps a
 * phase counted in its own cycle length and a per-frame increment of cycle × frequency / sample
 * rate, recomputed only when the frequency passed in changes. TremoloOscillator works out the rate
 * and waveform on every tick and then steps only the selected generator, so the others keep their
 * phase. The block tick works them out once, on its first frame, and reuses that frequency and
 * waveform for the rest of the block.
 */
#include "effects/tremolo/tremolo_oscillator.h"

#include <cmath>

// The increment is the phase added per frame: at 44100 Hz and 1 Hz it is 2^32 / 44100, about
// 97391.5.
RampOscillator::RampOscillator(float rate, float initialFrequency)
    : frequency(initialFrequency),
      sampleRate(rate),
      increment(kCycle / static_cast<double>(rate) * static_cast<double>(initialFrequency)) {}

float RampOscillator::tick(float newFrequency) {
    if (newFrequency != frequency) {
        frequency = newFrequency;
        // NaN compares unequal to itself, so a NaN frequency recomputes the increment on every
        // tick.
        increment = static_cast<double>(newFrequency) * (kCycle / static_cast<double>(sampleRate));
    }
    // A zero, negative or NaN frequency freezes the phase, and the ramp keeps returning the value
    // at that phase.
    if (frequency > 0.0f) {
        if (phase < kCycle)
            phase += increment;
        else
            phase = std::fmod(phase, kCycle);  // the wrapping frame does not advance
    }
    constexpr double kHalfCycle = 2147483648.0;
    // Maps phase 0 to +1, half a cycle (2^31) to 0 and a full cycle to -1; a phase of 2^30 gives
    // 0.5.
    return static_cast<float>((kHalfCycle - phase) * (1.0 / kHalfCycle));
}

SquareOscillator::SquareOscillator(float rate, float initialFrequency)
    : frequency(initialFrequency),
      sampleRate(rate),
      increment(kCycle / static_cast<double>(rate) * static_cast<double>(initialFrequency)) {}

float SquareOscillator::tick(float newFrequency) {
    if (newFrequency != frequency) {
        frequency = newFrequency;
        increment = static_cast<double>(newFrequency) * (kCycle / static_cast<double>(sampleRate));
    }
    // A stopped square gives 0 rather than holding its last level.
    if (!(frequency > 0.0f)) return 0.0f;
    // The level returned is that of the phase before this frame's step.
    if (phase < kCycle / 2) {
        phase += increment;
        return 1.0f;
    }
    if (phase < kCycle) {
        phase += increment;
        return -1.0f;
    }
    // The wrapping frame gives +1 and does not advance, as in the ramp.
    phase = std::fmod(phase, kCycle);
    return 1.0f;
}

SampleAndHold::SampleAndHold(float rate, float initialFrequency, RandomSource& source)
    : frequency(initialFrequency),
      sampleRate(rate),
      increment(kCycle / static_cast<double>(rate) * static_cast<double>(initialFrequency)),
      random(&source) {
    // Construction draws the first held value, so it takes one number from the effect's random
    // source.
    heldValue = randomValue();
}

// Scales 0..32767 onto -1..+1: 0 gives -1 and 32767 gives +1.
float SampleAndHold::randomValue() { return static_cast<float>(random->next() * (1.0 / 32767.0) * 2.0 - 1.0); }

float SampleAndHold::tick(float newFrequency) {
    if (newFrequency != frequency) {
        frequency = newFrequency;
        increment = static_cast<double>(newFrequency) * (kCycle / static_cast<double>(sampleRate));
    }
    // While stopped the last value is held; a restart draws nothing until the frequency is
    // positive again.
    if (!(frequency > 0.0f)) return heldValue;
    if (phase < kCycle) {
        phase += increment;
    } else {
        phase = std::fmod(phase, kCycle);
        // A new value is drawn only on the wrapping frame, so it holds for one full cycle.
        heldValue = randomValue();
    }
    return heldValue;
}

// Members are initialised in declaration order, so tempo and note are set before frequency reads
// them. Every generator starts at the synced frequency even when the first tick runs free. For
// example, FreqNote 0.5 gives note 3, one cycle per beat, which is about 2.083 Hz at 125 bpm.
TremoloOscillator::TremoloOscillator(float rate, float freqNoteValue, float initialTempo, float waveValue,
                                     RandomSource& random)
    : tempo(initialTempo),
      noteIndex(noteFromParameter(freqNoteValue)),
      waveform(waveFromParameter(waveValue)),
      frequency(syncedFrequency()),
      sine(rate, frequency),
      sawtooth(rate, frequency),
      niceSaw(rate, frequency),
      square(rate, frequency),
      niceSquare(rate, frequency),
      sampleAndHold(rate, frequency, random) {}

namespace {

// Reciprocal tables indexed by note: index 0 is 8 beats per cycle, or 0.125 cycles per beat.
constexpr float kBeatsPerCycle[] = {8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};
constexpr float kCyclesPerBeat[] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f};

// "saw (nice)" and "square (nice)" do not fit the eight characters a host's
// display holds; they are shortened, keeping both words.
constexpr const char* kWaveTexts[] = {"sine", "sine", "sawtooth", "saw nice", "square", "sqr nice", "s&h"};

}  // namespace

// Index 0 repeats "sine" because Waveform numbers start at 1; any number outside 0..kSampleAndHold
// shows as "sine".
const char* TremoloOscillator::waveText(int32_t waveform) {
    return waveform >= 0 && waveform <= kSampleAndHold ? kWaveTexts[waveform] : kWaveTexts[0];
}

// A note index outside 0..7 falls back to one beat per cycle.
float TremoloOscillator::beatsPerCycle() const {
    return noteIndex >= 0 && noteIndex <= 7 ? kBeatsPerCycle[noteIndex] : 1.0f;
}

float TremoloOscillator::cyclesPerBeat() const {
    return noteIndex >= 0 && noteIndex <= 7 ? kCyclesPerBeat[noteIndex] : 1.0f;
}

void TremoloOscillator::tick(float* values, int32_t count, float rate, float newTempo, float waveValue,
                             bool synchronised) {
    // A count of zero or less writes nothing and does not tick.
    if (count <= 0) return;
    values[0] = tick(rate, newTempo, waveValue, synchronised);
    // The frequency is read after the first tick has settled it, and every later frame of the
    // block uses it.
    const float hz = frequency;
    const auto rest = [&](auto&& next) {
        for (int32_t i = 1; i < count; ++i) values[i] = next();
    };
    switch (waveform) {
        case kSine: {
            // The first tick settled the step (a NaN rate gives the same NaN
            // step every time); the place is kept in a local, which the
            // stores to values cannot change, so it stays in a register.
            float position = sine.readPosition;
            const float step = sine.step;
            rest([&] { return sine.readAt(position, step); });
            sine.readPosition = position;
            break;
        }
        case kSawtooth:
            rest([&] { return sawtooth.tick(hz); });
            break;
        case kNiceSaw:
            // The 1.5 scale matches the single-frame tick, so both paths give the same values.
            rest([&] { return niceSaw.tick(hz) * 1.5f; });
            break;
        case kSquare:
            rest([&] { return square.tick(hz); });
            break;
        case kNiceSquare:
            rest([&] { return niceSquare.tick(hz) * 1.5f; });
            break;
        // Only kSampleAndHold reaches the default, since the first tick set waveform from
        // waveFromParameter.
        default:
            rest([&] { return sampleAndHold.tick(hz); });
            break;
    }
}

// Acts on the waveform chosen by the last tick; a changed wave parameter is not seen until the
// next tick. The other generators keep their phase.
void TremoloOscillator::setWavePhase(float x) {
    switch (waveform) {
        case kSine:
            sine.setPhase(x);
            break;
        case kSawtooth:
            sawtooth.setPhase(x);
            break;
        case kNiceSaw:
            niceSaw.setPhase(x);
            break;
        case kSquare:
            square.setPhase(x);
            break;
        case kNiceSquare:
            niceSquare.setPhase(x);
            break;
        default:
            // The sample-and-hold gets no phase; its restart makes the next running tick draw a
            // new value.
            sampleAndHold.restart();
            break;
    }
}
