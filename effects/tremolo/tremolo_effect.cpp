/*
 * Implements a VST 2 stereo tremolo and auto-pan effect with eight parameters, two programs, MIDI
 * control and its own editor. Parameter values are stored as atomics, both in the selected program
 * and in currentValues. render copies them into one Settings per block, so changes from other
 * threads take effect at the next block. For each piece of up to 256 frames, the oscillator first
 * fills a modulation buffer, querying the host tempo and, with bar sync on, bar positions as it
 * goes. That buffer then sets the left and right gains frame by frame. Every setParameter also
 * reaches the editor, which marks the change and repaints at idle.
 */
#include "effects/tremolo/tremolo_effect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "effects/tremolo/tremolo_editor.h"
#include "frame/float_range.h"
#include "frame/frame_loop.h"
#include "frame/text_field.h"

namespace {

// Both texts are eight characters padded with blanks. Any value of 0.5 or more counts as on, and
// as Auto-Pan in modeName.
const char* onOffName(float v) { return v >= 0.5f ? "   On   " : "   Off  "; }
const char* modeName(float v) { return v >= 0.5f ? "Auto-Pan" : "Tremolo "; }
// Uses the oscillator's own thresholds, so the text always names the wave that a value would
// select.
const char* waveName(float v) { return TremoloOscillator::waveText(TremoloOscillator::waveFromParameter(v)); }

// program0 and program1 are each parameter's default value in the two factory programs.
struct ParameterInfo {
    const char* name;
    const char* label;
    float program0;          // "Tremolo (frequency)"
    float program1;          // "Pan (tempo-sync)"
    ParameterFigure figure;  // what the display shows, as a figure in the label's unit
};

// Names and labels are the ones hosts show, blanks included.
constexpr ParameterInfo kParameters[TremoloEffect::kParameterCount] = {
    {"FreqNote", " Hz/beat", 0.5f, 0.5f, ParameterFigure::linear(30.0)},
    {"Osc Wave", " ", 0.0f, 0.0f, ParameterFigure::steps(nullptr, waveName)},
    {" T.Sync ", " ", 0.0f, 1.0f, ParameterFigure::toggle(onOffName)},
    {" H.Sync ", " ", 0.0f, 0.0f, ParameterFigure::toggle(onOffName)},
    {" Depth  ", "   %    ", 1.0f, 1.0f, ParameterFigure::linear(100.0)},
    {" Level  ", "   dB   ", 1.0f, 1.0f, ParameterFigure::decibels(kLowestDecibels)},
    {"Reset To", " ", 0.0f, 0.0f, ParameterFigure::linear(1.0)},
    {"Trem/Pan", " ", 0.0f, 1.0f, ParameterFigure::toggle(modeName)},
};

// Serves as the effect name, the product string and the prefix of every pin label.
constexpr const char* kEffectName = "Undulix+";
constexpr const char* kVendorName = "qel Plugs";
// Room hosts give for these names.
constexpr std::size_t kEffectNameSize = 32;
constexpr std::size_t kVendorStringSize = 64;
constexpr std::size_t kProductStringSize = 64;
constexpr std::size_t kPinLabelSize = sizeof(VstPinProperties::label);

// The host tempo is read again once every 2048 oscillator frames. After a bar restart, the next
// 2048 calls of barStart return false, so one bar start cannot restart the wave twice.
constexpr int32_t kTempoQueryFrames = 2048;
constexpr int32_t kBarHoldOffFrames = 2048;
// Bar tests need the host to mark both the song position and the bar start as valid.
constexpr VstInt32 kBarInfoFlags = kVstPpqPosValid | kVstBarsValid;

// Which parameter each MIDI controller sets (-1: none).
VstInt32 parameterForController(int controller) {
    // Controllers 1 and 7 to 13 each set one parameter. Every other controller number gives -1,
    // and applyMidi then sets nothing.
    switch (controller) {
        case 1:
            return TremoloEffect::kFreqNote;
        case 7:
            return TremoloEffect::kLevel;
        case 8:
            return TremoloEffect::kDepth;
        case 9:
            return TremoloEffect::kOscWave;
        case 10:
            return TremoloEffect::kTempoSync;
        case 11:
            return TremoloEffect::kBarSync;
        case 12:
            return TremoloEffect::kResetTo;
        case 13:
            return TremoloEffect::kTremPan;
        default:
            return -1;
    }
}

// The oscillator is never built for a rate of 11025 Hz or less (nor for one
// that is not a finite number): it runs as at 44100 Hz then.
float usableOscillatorRate(float hostRate) {
    // A host rate of 8000, zero, NaN or infinity gives 44100. A rate of 48000 is kept.
    return hostRate > 11025.0f && std::isfinite(hostRate) ? hostRate : 44100.0f;
}

// A song position in hundredths of a quarter note, truncated toward zero;
// false for a position no 32-bit count holds.
bool hundredths(double quarterNotes, int32_t& result) {
    // Both truncated values are compared exactly. For example, 3.999 quarter notes give 399 and
    // -2.5 give -250. The negated test also rejects NaN, since NaN compares false.
    const double scaled = quarterNotes * 100.0;
    if (!(std::fabs(scaled) < 2147483647.0)) return false;
    result = static_cast<int32_t>(scaled);
    return true;
}

bool isParameter(VstInt32 index) { return index >= 0 && index < TremoloEffect::kParameterCount; }

}  // namespace

// Fills every program with the program0 values and the name "Init". The order of what follows
// matters, because setParameter writes into the selected program. Program 1 must be selected
// before its values are written, and selecting program 0 last leaves currentValues holding program
// 0.
TremoloEffect::TremoloEffect(audioMasterCallback host, VstInt32 uniqueId)
    : ExtendedEffect(host, kProgramCount, kParameterCount) {
    for (TremoloProgram& program : programs) {
        for (VstInt32 i = 0; i < kParameterCount; ++i) program.values[i].store(kParameters[i].program0);
        copyText(program.name, "Init", kProgramNameSize);
    }
    for (VstInt32 i = 0; i < kParameterCount; ++i) currentValues[i].store(kParameters[i].program0);

    setProgram(1);
    for (VstInt32 i = 0; i < kParameterCount; ++i) setParameter(i, kParameters[i].program1);
    copyText(programs[1].name, "Pan (tempo-sync)", kProgramNameSize);
    setProgram(0);
    for (VstInt32 i = 0; i < kParameterCount; ++i) setParameter(i, kParameters[i].program0);
    copyText(programs[0].name, "Tremolo (frequency)", kProgramNameSize);

    hasVu(false);
    setNumInputs(2);
    setNumOutputs(2);
    canMono(true);
    canProcessReplacing(true);
    isSynth(false);
    setUniqueId(uniqueId);

    // Must run before any render call, which uses the oscillator without a null check. The rate
    // comes from getSampleRate at this point.
    buildOscillator();
    // The editor attaches itself, which sets effFlagsHasEditor.
    tremoloEditor = new (std::nothrow) TremoloEditor(this);
    // A failed allocation only sets outOfMemory; the effect itself is still constructed.
    if (tremoloEditor == nullptr) outOfMemory = true;
}

void TremoloEffect::buildOscillator() {
    oscillatorSampleRate = usableOscillatorRate(getSampleRate());
    // Built from the current FreqNote and Osc Wave values and the stored tempo. waveformInUse is
    // updated right away so that the display is correct before the first block.
    oscillator.emplace(oscillatorSampleRate, value(kFreqNote), tempo, value(kOscWave), random);
    waveformInUse.store(oscillator->currentWaveform(), std::memory_order_relaxed);
}

void TremoloEffect::resume() {
    wantEvents(1);
    // When the host gives no positive tempo, this path falls back to 125. modulationFrame falls
    // back to 120 instead.
    const float hostTempo = static_cast<float>(tempoAt(0)) * 0.0001f;
    tempo = hostTempo > 0.0f ? hostTempo : 125.0f;
    // Every waveform starts again from phase 0 at the current sample rate.
    buildOscillator();
}

void TremoloEffect::setParameter(VstInt32 index, float newValue) {
    // A NaN value is ignored, and other values are clamped, so 1.7 is stored as 1 and -0.2 as 0.
    // The editor is notified in every case with the value as received, even for an out-of-range
    // index.
    if (isParameter(index) && !std::isnan(newValue)) {
        const float clamped = std::clamp(newValue, 0.0f, 1.0f);
        currentProgram().values[index].store(clamped, std::memory_order_relaxed);
        currentValues[index].store(clamped, std::memory_order_relaxed);
    }
    notifyEditor(index, newValue);
}

void TremoloEffect::notifyEditor(VstInt32 index, float value) {
    if (editor == nullptr) return;
    // Any editor is asked to repaint. Only this effect's own editor also learns which parameter
    // changed.
    editor->postUpdate();
    if (editor == tremoloEditor) tremoloEditor->setParameter(index, value);
}

float TremoloEffect::getParameter(VstInt32 index) {
    return isParameter(index) ? currentValues[index].load(std::memory_order_relaxed) : 0.0f;
}

VstInt32 TremoloEffect::getProgram() { return programIndex.load(std::memory_order_relaxed); }

void TremoloEffect::setProgram(VstInt32 program) {
    // An out-of-range program is ignored. Loading goes through setParameter, so the editor sees
    // each value, and the same clamped values are written back into the program.
    if (program < 0 || program >= kProgramCount) return;
    programIndex.store(program, std::memory_order_relaxed);
    for (VstInt32 i = 0; i < kParameterCount; ++i)
        setParameter(i, programs[program].values[i].load(std::memory_order_relaxed));
}

void TremoloEffect::setProgramName(char* text) { copyText(currentProgram().name, text, kProgramNameSize); }

void TremoloEffect::getProgramName(char* text) {
    const TremoloProgram& program = currentProgram();
    // An unnamed program shows its 1-based number, so program index 1 reads "Init 2".
    if (std::strcmp(program.name, "Init") == 0) {
        char numbered[kProgramNameSize];
        std::snprintf(numbered, sizeof numbered, "Init %d", static_cast<int>(getProgram()) + 1);
        copyText(text, numbered, kProgramNameSize);
        return;
    }
    copyText(text, program.name, kProgramNameSize);
}

bool TremoloEffect::copyProgram(VstInt32 destination) {
    if (destination < 0 || destination >= kProgramCount) return false;
    TremoloProgram& source = currentProgram();
    TremoloProgram& target = programs[destination];
    // Copying a program onto itself succeeds without doing anything. Otherwise all values are
    // copied, and the whole name buffer is copied byte for byte.
    if (&source == &target) return true;
    for (VstInt32 i = 0; i < kParameterCount; ++i)
        target.values[i].store(source.values[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
    std::memcpy(target.name, source.name, kProgramNameSize);
    return true;
}

void TremoloEffect::getParameterName(VstInt32 index, char* text) {
    if (isParameter(index)) copyText(text, kParameters[index].name, kDisplayTextSize);
}

void TremoloEffect::getParameterLabel(VstInt32 index, char* text) {
    if (isParameter(index)) copyText(text, kParameters[index].label, kDisplayTextSize);
}

void TremoloEffect::getParameterDisplay(VstInt32 index, char* text) {
    if (!isParameter(index)) return;
    const float v = value(static_cast<Parameter>(index));
    switch (index) {
        case kFreqNote:
            // Shows the rate as value × 30 in Hz, even while tempo sync is on.
            floatToText(v * 30.0f, text);
            break;
        case kOscWave:
            // Shows the waveform the oscillator reported at the end of the last block, not the one
            // the parameter currently selects. A change shows only after the next render.
            copyText(text, TremoloOscillator::waveText(waveformInUse.load(std::memory_order_relaxed)),
                     kDisplayTextSize);
            break;
        case kTempoSync:
        case kBarSync:
            onOffText(v, text);
            break;
        case kDepth:
            floatToText(v * 100.0f, text);
            break;
        case kLevel:
            decibelsToText(v, text);
            break;
        case kResetTo:
            floatToText(v, text);
            break;
        case kTremPan:
            modeText(v, text);
            break;
        default:
            break;
    }
}

void TremoloEffect::onOffText(float v, char* text) { copyText(text, onOffName(v), kDisplayTextSize); }

void TremoloEffect::modeText(float v, char* text) { copyText(text, modeName(v), kDisplayTextSize); }

ParameterFigure TremoloEffect::parameterFigure(VstInt32 index) {
    // An unknown index gets a plain linear figure with factor 1.
    return isParameter(index) ? kParameters[index].figure : ParameterFigure::linear(1.0);
}

float TremoloEffect::modulationFrame(const Settings& settings) {
    // Counts down once per frame and re-reads the tempo when the count reaches zero. A missing,
    // zero or NaN tempo becomes 120.
    if (--tempoCountdown <= 0) {
        float hostTempo = static_cast<float>(tempoAt(0)) * 0.0001f;
        if (!(hostTempo > 0.0f)) hostTempo = 120.0f;
        tempo = hostTempo;
        tempoCountdown = kTempoQueryFrames;
    }
    // With bar sync on, a detected bar start moves the wave to the Reset To position before this
    // frame's value is taken.
    if (settings.of(kBarSync) >= 0.5f && barStart()) oscillator->setWavePhase(settings.of(kResetTo));

    return oscillator->tick(settings.oscillatorRate(), tempo, settings.of(kOscWave), settings.synchronised());
}

void TremoloEffect::modulationPiece(const Settings& settings, float* modulation, VstInt32 count) {
    // A bar test may restart the wave on any frame, so with bar sync on every
    // frame is its own; without it the oscillator's arguments only change
    // at a tempo query, and the frames between two queries are one run.
    if (settings.of(kBarSync) >= 0.5f) {
        for (VstInt32 n = 0; n < count; ++n) modulation[n] = modulationFrame(settings);
        return;
    }
    for (VstInt32 n = 0; n < count;) {
        // Example: a count of 5 leaves 4 frames that can be ticked as one run, which brings the
        // count to 1. The next pass finds 0 frames left and goes through modulationFrame, which
        // brings the count to 0 and queries the host.
        const VstInt32 framesBeforeQuery = tempoCountdown - 1;
        if (framesBeforeQuery <= 0) {
            modulation[n++] = modulationFrame(settings);
            continue;
        }
        const VstInt32 run = std::min(count - n, framesBeforeQuery);
        tempoCountdown -= run;
        oscillator->tick(modulation + n, run, settings.oscillatorRate(), tempo, settings.of(kOscWave),
                         settings.synchronised());
        n += run;
    }
}

StereoSample TremoloEffect::modulatedFrame(const Settings& settings, float m, float inLeft, float inRight) {
    // Maps m from -1..+1 onto u in 0..1. With depth 0.6 and u = 0, the gain is 0.4; with u = 1, it
    // is 1.0.
    const float u = (m + 1.0f) * 0.5f;
    const float depth = settings.of(kDepth);
    const float gainLeft = (1.0f - depth) + depth * u;
    // In pan mode the right channel uses 1 - u, so when one side is loud the other is quiet. In
    // tremolo mode both sides share one gain.
    const float gainRight = settings.of(kTremPan) >= 0.5f ? (1.0f - depth) + depth * (1.0f - u) : gainLeft;
    const float level = settings.of(kLevel);
    // Right after a bar restart the band-limited waves can reach +-1.5, so a
    // gain may exceed 1: the largest finite samples must not become infinite.
    return {clampToFloatRange(inLeft * gainLeft * level), clampToFloatRange(inRight * gainRight * level)};
}

void TremoloEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    // Adds the result to whatever the outputs already hold; processReplacing overwrites them
    // instead.
    render(inputs, outputs, sampleFrames, Write::add);
}

void TremoloEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    render(inputs, outputs, sampleFrames, Write::replace);
}

void TremoloEffect::render(float** inputs, float** outputs, VstInt32 sampleFrames, Write write) {
    // A value set from another thread takes effect at the next block.
    const Settings settings = currentSettings();
    // Null buffers or a frame count of zero or less skip all audio, but waveformInUse is still
    // refreshed below.
    if (sampleFrames > 0 && inputs && outputs && inputs[0] && inputs[1] && outputs[0] && outputs[1]) {
        // The oscillator runs ahead through a piece of the block, then the
        // piece's audio is modulated: the oscillator's state is not reloaded
        // after every output sample stored, and the audio loop has no calls.
        constexpr VstInt32 kPieceFrames = 256;
        // For example, 600 frames are handled as pieces of 256, 256 and 88.
        for (VstInt32 start = 0; start < sampleFrames; start += kPieceFrames) {
            const VstInt32 count = std::min(kPieceFrames, sampleFrames - start);
            float modulation[kPieceFrames];
            modulationPiece(settings, modulation, count);
            float* pieceInputs[2] = {inputs[0] + start, inputs[1] + start};
            float* pieceOutputs[2] = {outputs[0] + start, outputs[1] + start};
            VstInt32 n = 0;
            renderFrames(
                pieceInputs, pieceOutputs, count,
                write, [&](float inLeft, float inRight) __attribute__((always_inline)) {
                    // n pairs the k-th frame handed to this lambda with the k-th modulation value
                    // of the piece.
                    return modulatedFrame(settings, modulation[n++], inLeft, inRight);
                });
        }
    }
    waveformInUse.store(oscillator->currentWaveform(), std::memory_order_relaxed);
}

bool TremoloEffect::barStart() {
    // During the hold-off, each call only counts down and never asks the host.
    if (barHoldOff > 0) {
        --barHoldOff;
        return false;
    }
    const VstTimeInfo* info = getTimeInfo(kBarInfoFlags);
    if (info == nullptr || (info->flags & kBarInfoFlags) != kBarInfoFlags) return false;
    int32_t bar = 0, position = 0;
    // Comparing in hundredths of a quarter note lets small timing errors still match. For example,
    // a bar start at 16.0 and a position of 16.004 both give 1600, so the wave restarts.
    if (!hundredths(info->barStartPos, bar) || !hundredths(info->ppqPos, position)) return false;
    // Any bar past the first clears firstBarSeen, so a later return to the song's start can
    // restart the wave again.
    if (bar != 0) {
        firstBarSeen = false;
        if (position != bar) return false;
    } else {
        // Within the first bar the restart happens at most once, and only
        // when the transport starts at its very beginning.
        if (firstBarSeen) return false;
        firstBarSeen = true;
        if (position != 0) return false;
    }
    // Returns true at most once per hold-off period.
    barHoldOff = kBarHoldOffFrames;
    return true;
}

VstInt32 TremoloEffect::processEvents(VstEvents* events) {
    // Always reports the events as handled. Null entries and non-MIDI events are skipped.
    if (events == nullptr) return 1;
    VstEvent* const* list = events->events;  // numEvents entries, more than the record declares
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = list[i];
        if (event != nullptr && event->type == kVstMidiType)
            applyMidi(reinterpret_cast<const VstMidiEvent*>(event)->midiData);
    }
    return 1;
}

void TremoloEffect::applyMidi(const char* data) {
    // The low four bits of the status byte are dropped, so messages on every channel are treated
    // alike.
    const auto status = static_cast<uint8_t>(data[0]) & 0xF0;
    const auto first = static_cast<uint8_t>(data[1]);
    const auto second = static_cast<uint8_t>(data[2]);
    switch (status) {
        case 0xB0: {
            // Data bytes above 127 make no control change: the event is
            // dropped rather than read as some other controller or value.
            if (first > 127 || second > 127) return;
            const VstInt32 target = parameterForController(first);
            // Scales the 0..127 controller value to 0..1; for example, 64 becomes about 0.504.
            if (target >= 0) setParameter(target, static_cast<float>(second / 127.0));
            if (editor != nullptr) editor->postUpdate();
            return;
        }
        // Pitch bend changes no parameter; it only asks the editor to repaint.
        case 0xE0:
            if (editor != nullptr) editor->postUpdate();
            return;
        case 0xC0: {
            const int program = first & 0x7F;
            // Program changes 0 and 1 select a program. Higher numbers are ignored.
            if (program < kProgramCount) setProgram(program);
            return;
        }
        default:
            return;  // notes and everything else
    }
}

// Answers yes only to receiving VST events and MIDI events. Every other capability gets -1.
VstInt32 TremoloEffect::canDo(char* capability) {
    if (std::strcmp(capability, "receiveVstEvents") == 0 || std::strcmp(capability, "receiveVstMidiEvent") == 0)
        return 1;
    return -1;
}

// Pins are labelled with the effect's name and the pin: "Undulix+ Left Input".
bool TremoloEffect::getInputProperties(VstInt32 index, VstPinProperties* properties) {
    // Only pins 0 and 1 exist. snprintf cuts the label to the size of the pin label field.
    if (index < 0 || index > 1) return false;
    std::snprintf(properties->label, kPinLabelSize, "%s%s", kEffectName, index == 0 ? " Left Input" : " Right Input");
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool TremoloEffect::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index > 1) return false;
    std::snprintf(properties->label, kPinLabelSize, "%s%s", kEffectName, index == 0 ? " Left Output" : " Right Output");
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool TremoloEffect::getEffectName(char* text) {
    // The name is copied into at most 32 bytes, the room hosts give for it.
    copyText(text, kEffectName, kEffectNameSize);
    return true;
}

bool TremoloEffect::getProductString(char* text) {
    copyText(text, kEffectName, kProductStringSize);
    return true;
}

bool TremoloEffect::getVendorString(char* text) {
    copyText(text, kVendorName, kVendorStringSize);
    return true;
}
