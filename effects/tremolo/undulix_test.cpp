// UNDULIX through its binary interface, with a scripted host that answers
// tempo and time info.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

// Parameter indices as the effect numbers them, 0 to 7.
enum Parameter : VstInt32 { kFreqNote, kOscWave, kTempoSync, kBarSync, kDepth, kLevel, kResetTo, kTremPan };

// "Osc Wave" values that select each waveform.
constexpr float kSine = 0.0f, kSawtooth = 0.2f, kNiceSaw = 0.4f, kSquare = 0.6f, kNiceSquare = 0.75f,
                kSampleAndHold = 0.9f;

// Each test loads the UNDULIX library through the fixture and talks to it only through dispatch
// calls and the scripted host.
class Undulix : public DeliverableTest {
protected:
    Undulix() : DeliverableTest("UNDULIX") {}

    // Zero is the default answer. With it, a resume falls back to 125 bpm and each later running
    // query falls back to 120 bpm, as TempoFromTheHost shows.
    VstIntPtr tempoAnswer = 0;  // tempo x 10000
    VstTimeInfo timeInfo{};
    bool answerTimeInfo = false;

    void SetUp() override {
        DeliverableTest::SetUp();
        // Only version, tempo and time info are answered; every other host opcode gets 0.
        host.answer = [this](VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
            switch (opcode) {
                case audioMasterVersion:
                    return 2400;
                case audioMasterTempoAt:
                    return tempoAnswer;
                case audioMasterGetTime:
                    // With answerTimeInfo false the effect gets a null time info, which must count
                    // as no transport.
                    return answerTimeInfo ? reinterpret_cast<VstIntPtr>(&timeInfo) : 0;
                default:
                    return 0;
            }
        };
    }

    // By default both the song position and the bar position are flagged valid; tests pass other
    // flags to make them unusable.
    void setTransport(double ppqPos, double barStartPos, VstInt32 flags = kVstPpqPosValid | kVstBarsValid) {
        answerTimeInfo = true;
        timeInfo.ppqPos = ppqPos;
        timeInfo.barStartPos = barStartPos;
        timeInfo.flags = flags;
    }

    // Tremolo on one waveform, full depth, unit level: with an input of 1
    // the output is the gain, (m + 1) / 2 of the oscillator value m.
    static void configureGainProbe(Effect& effect, float wave, float freqNote, bool tempoSync) {
        effect.setParameter(kFreqNote, freqNote);
        effect.setParameter(kOscWave, wave);
        effect.setParameter(kTempoSync, tempoSync ? 1.0f : 0.0f);
        // Bar restart is off so that no restart breaks the gain curve the probe reads.
        effect.setParameter(kBarSync, 0.0f);
        effect.setParameter(kDepth, 1.0f);
        effect.setParameter(kLevel, 1.0f);
        // Trem/Pan 0 selects tremolo, so both channels carry the same gain.
        effect.setParameter(kTremPan, 0.0f);
    }
};

// A unit input, so each output sample equals the gain applied to it.
std::vector<float> ones(std::size_t frames) { return std::vector<float>(frames, 1.0f); }

// The sawtooth's gain falls by frequency / oscillator rate per frame.
double slopePerFrame(const std::vector<float>& gain, std::size_t from, std::size_t to) {
    // Mean fall per frame between two frames. For example, a 30 Hz sawtooth at 44100 Hz gives 30 /
    // 44100, about 6.8e-4. The span must not cross a wrap of the ramp.
    return (static_cast<double>(gain[from]) - gain[to]) / static_cast<double>(to - from);
}

// A VstEvents record with room for a few MIDI events.
struct MidiBatch {
    // Laid out like the VstEvents header: a count, a reserved word, then the pointer table, with
    // room for 8 pointers.
    VstInt32 numEvents = 0;
    VstIntPtr reserved = 0;
    VstEvent* events[8] = {};
    VstMidiEvent storage[8] = {};

    MidiBatch(std::initializer_list<std::array<int, 3>> messages) {
        for (const auto& message : messages) {
            // Each message gets its own storage slot, and the pointer table points at it.
            VstMidiEvent& event = storage[numEvents];
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            // Ints above 127 become negative chars; MidiControls uses this to send data bytes with
            // the top bit set.
            for (int i = 0; i < 3; ++i) event.midiData[i] = static_cast<char>(message[i]);
            events[numEvents++] = reinterpret_cast<VstEvent*>(&event);
        }
    }
    // The record is passed to the effect as its own VstEvents pointer.
    VstIntPtr sendTo(Effect& effect) { return effect.dispatch(effProcessEvents, 0, 0, this); }
};

TEST_F(Undulix, Identity) {
    Effect effect(library, host);
    ASSERT_TRUE(effect);
    expectIdentity(effect, "uLx+", 8, 2, effFlagsHasEditor);
    EXPECT_EQ(effect.dispatch(effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ(effect.dispatch(effGetVendorVersion), 100);
    EXPECT_EQ(effect.dispatch(effGetVstVersion), 2300);
    EXPECT_EQ(effect.dispatch(effKeysRequired), 1);
    // Indexed program names answer 0 and give no text.
    EXPECT_EQ(effect.dispatch(effGetProgramNameIndexed, 0, 0, std::string(64, 'x').data()), 0);
    EXPECT_EQ(textFromOpcode(effect.get(), effGetEffectName, 0, 32), "Undulix+");
    EXPECT_EQ(textFromOpcode(effect.get(), effGetProductString, 0, 64), "Undulix+");
    EXPECT_EQ(textFromOpcode(effect.get(), effGetVendorString, 0, 64), "qel Plugs");
    EXPECT_EQ(effect.dispatch(effGetEffectName), 0) << "no buffer";

    // Only event and MIDI reception answer 1; time info, MIDI sending and an empty name answer -1.
    const std::pair<const char*, VstIntPtr> capabilities[] = {
        {"receiveVstEvents", 1},
        {"receiveVstMidiEvent", 1},
        {"receiveVstTimeInfo", -1},
        {"sendVstMidiEvent", -1},
        {"", -1},
    };
    for (const auto& [capability, answer] : capabilities) {
        std::string text = capability;
        EXPECT_EQ(effect.dispatch(effCanDo, 0, 0, text.data()), answer) << capability;
    }
}

TEST_F(Undulix, PinsAreActiveStereoPairsLabelledWithTheEffectName) {
    Effect effect(library, host);
    const struct {
        VstInt32 opcode;
        VstInt32 index;
        const char* label;
    } pins[] = {{effGetInputProperties, 0, "Undulix+ Left Input"},
                {effGetInputProperties, 1, "Undulix+ Right Input"},
                {effGetOutputProperties, 0, "Undulix+ Left Output"},
                {effGetOutputProperties, 1, "Undulix+ Right Output"}};
    for (const auto& pin : pins) {
        VstPinProperties properties;
        // Filling with 0x5A means the label must be written with its terminator and the flags set
        // in full.
        std::memset(&properties, 0x5A, sizeof properties);
        ASSERT_EQ(effect.dispatch(pin.opcode, pin.index, 0, &properties), 1);
        EXPECT_STREQ(properties.label, pin.label);
        EXPECT_EQ(properties.flags, kVstPinIsActive | kVstPinIsStereo);
    }
    for (const VstInt32 opcode : {effGetInputProperties, effGetOutputProperties}) {
        VstPinProperties properties{};
        // Pin index 2 or -1 answers 0 and leaves the zeroed label empty; a null properties pointer
        // also answers 0.
        EXPECT_EQ(effect.dispatch(opcode, 2, 0, &properties), 0);
        EXPECT_EQ(effect.dispatch(opcode, -1, 0, &properties), 0);
        EXPECT_EQ(properties.label[0], '\0');
        EXPECT_EQ(effect.dispatch(opcode, 0, 0, nullptr), 0);
    }
}

TEST_F(Undulix, ParametersAndTheTwoPrograms) {
    Effect effect(library, host);
    const struct {
        const char* name;
        const char* label;
        // The two programs differ only in T.Sync and Trem/Pan: free-rate tremolo against
        // tempo-locked auto-pan.
        float program0, program1;
    } table[] = {{"FreqNote", " Hz/beat", 0.5f, 0.5f}, {"Osc Wave", " ", 0.0f, 0.0f},
                 {" T.Sync ", " ", 0.0f, 1.0f},        {" H.Sync ", " ", 0.0f, 0.0f},
                 {" Depth  ", "   %    ", 1.0f, 1.0f}, {" Level  ", "   dB   ", 1.0f, 1.0f},
                 {"Reset To", " ", 0.0f, 0.0f},        {"Trem/Pan", " ", 0.0f, 1.0f}};
    EXPECT_EQ(effect.dispatch(effGetProgram), 0);
    EXPECT_EQ(textFromOpcode(effect.get(), effGetProgramName, 0, 24), "Tremolo (frequency)");
    for (VstInt32 i = 0; i < 8; ++i) {
        EXPECT_EQ(effect.parameterName(i), table[i].name);
        EXPECT_EQ(effect.parameterLabel(i), table[i].label);
        EXPECT_EQ(effect.getParameter(i), table[i].program0) << i;
    }
    effect.dispatch(effSetProgram, 0, 1);
    EXPECT_EQ(textFromOpcode(effect.get(), effGetProgramName, 0, 24), "Pan (tempo-sync)");
    for (VstInt32 i = 0; i < 8; ++i) EXPECT_EQ(effect.getParameter(i), table[i].program1) << i;
    // Indices outside 0..7 are ignored on reading and on writing.
    for (const VstInt32 outside : {-1, 8, 100}) {
        expectIndexIgnored(effect, outside);
        effect.setParameter(outside, 0.3f);
    }
    effect.dispatch(effSetProgram, 0, 2);  // no such program
    // A program number with no program leaves program 1 selected.
    EXPECT_EQ(effect.dispatch(effGetProgram), 1);
}

TEST_F(Undulix, ProgramsKeepTheirValuesAndNames) {
    Effect effect(library, host);
    effect.setParameter(kDepth, 0.25f);
    effect.dispatch(effSetProgram, 0, 1);
    // Program 1 still holds its own Depth of 1 after program 0 was changed.
    EXPECT_EQ(effect.getParameter(kDepth), 1.0f);
    effect.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(effect.getParameter(kDepth), 0.25f);

    // A program named "Init" reads back with its number.
    char init[] = "Init";
    effect.dispatch(effSetProgramName, 0, 0, init);
    EXPECT_EQ(textFromOpcode(effect.get(), effGetProgramName, 0, 24), "Init 1");
    effect.dispatch(effSetProgram, 0, 1);
    effect.dispatch(effSetProgramName, 0, 0, init);
    EXPECT_EQ(textFromOpcode(effect.get(), effGetProgramName, 0, 24), "Init 2");
    // A long name is cut to the 24-byte field.
    std::string longName(40, 'n');
    effect.dispatch(effSetProgramName, 0, 0, longName.data());
    // A 40-character name keeps 23 characters plus the terminator.
    EXPECT_EQ(textFromOpcode(effect.get(), effGetProgramName, 0, 24), std::string(23, 'n'));

    // Copying takes values and name to the destination program.
    effect.setParameter(kResetTo, 0.75f);
    // The copy goes from the current program 1 to program 0; a destination of 2 or -1 answers 0
    // and copies nothing.
    EXPECT_EQ(effect.dispatch(effCopyProgram, 0), 1);
    EXPECT_EQ(effect.dispatch(effCopyProgram, 2), 0);
    EXPECT_EQ(effect.dispatch(effCopyProgram, -1), 0);
    effect.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(effect.getParameter(kResetTo), 0.75f);
    // Trem/Pan 1 is program 1's value, so the copy took every value, not only the one just
    // changed.
    EXPECT_EQ(effect.getParameter(kTremPan), 1.0f);
    EXPECT_EQ(textFromOpcode(effect.get(), effGetProgramName, 0, 24), std::string(23, 'n'));
}

TEST_F(Undulix, HostValuesAreClampedAndNaNIsIgnored) {
    Effect effect(library, host);
    const std::pair<float, float> cases[] = {{2.0f, 1.0f}, {-1.0f, 0.0f},    {0.3f, 0.3f},
                                             {kNaN, 0.3f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
    for (const auto& [sent, kept] : cases) {
        effect.setParameter(kResetTo, sent);
        EXPECT_EQ(effect.getParameter(kResetTo), kept) << sent;
    }
}

TEST_F(Undulix, DisplayTexts) {
    Effect effect(library, host);
    // FreqNote shows value × 30, Depth shows value × 100 and Level shows decibels, with 1 as 0 dB
    // and 0 as "-oo". Switches are on from 0.5.
    expectDisplays(effect, {{kFreqNote, 0.5f, "15.00000"},
                            {kFreqNote, 1.0f, "30.00000"},
                            {kTempoSync, 0.5f, "   On   "},
                            {kTempoSync, 0.49f, "   Off  "},
                            {kBarSync, 1.0f, "   On   "},
                            {kDepth, 1.0f, "100.0000"},
                            {kDepth, 0.0f, "0.000000"},
                            {kLevel, 1.0f, "0.000000"},
                            {kLevel, 0.0f, "-oo"},
                            {kResetTo, 0.25f, "0.250000"},
                            {kTremPan, 0.5f, "Auto-Pan"},
                            {kTremPan, 0.0f, "Tremolo "}});
    // In tempo mode the rate still shows as value x 30.
    effect.setParameter(kTempoSync, 1.0f);
    effect.setParameter(kFreqNote, 0.5f);
    EXPECT_EQ(effect.parameterDisplay(kFreqNote), "15.00000");
    effect.setParameter(kLevel, 0.5f);
    // Level 0.5 reads as 20·log10(0.5), about -6.02 dB.
    EXPECT_EQ(effect.parameterDisplay(kLevel).substr(0, 5), "-6.02");
}

TEST_F(Undulix, WaveDisplayShowsTheWaveformLastUsed) {
    Effect effect(library, host);
    effect.resume();
    EXPECT_EQ(effect.parameterDisplay(kOscWave), "sine");
    const std::pair<float, const char*> waves[] = {{kSawtooth, "sawtooth"}, {kNiceSaw, "saw nice"},
                                                   {kSquare, "square"},     {kNiceSquare, "sqr nice"},
                                                   {kSampleAndHold, "s&h"}, {kSine, "sine"}};
    std::string previous = "sine";
    for (const auto& [value, text] : waves) {
        effect.setParameter(kOscWave, value);
        // The text follows the waveform the oscillator last used, so a new value shows only after
        // a frame has been processed.
        EXPECT_EQ(effect.parameterDisplay(kOscWave), previous) << "stopped: no change yet";
        // A single frame is enough for the tick to switch the waveform.
        effect.processReplacing(ones(1));
        EXPECT_EQ(effect.parameterDisplay(kOscWave), text);
        previous = text;
    }
    // A resume rebuilds the oscillator on the current value.
    effect.setParameter(kOscWave, kSquare);
    effect.suspend();
    effect.resume();
    EXPECT_EQ(effect.parameterDisplay(kOscWave), "square");
}

TEST_F(Undulix, DepthAndLevelExtremes) {
    Effect effect(library, host);
    effect.resume();
    std::vector<float> left(1000), right(1000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = std::sin(0.01f * static_cast<float>(i));
        right[i] = 0.5f - 0.001f * static_cast<float>(i);
    }
    effect.setParameter(kFreqNote, 0.3f);
    // With depth 0 the gain is the level alone, in tremolo and in auto-pan mode, and the result is
    // exact.
    effect.setParameter(kDepth, 0.0f);
    effect.setParameter(kLevel, 0.5f);
    for (const float mode : {0.0f, 1.0f}) {
        effect.setParameter(kTremPan, mode);
        const auto out = effect.processReplacing(left, right);
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(out.left[i], left[i] * 0.5f) << i;
            ASSERT_EQ(out.right[i], right[i] * 0.5f) << i;
        }
    }
    effect.setParameter(kDepth, 0.7f);
    // Level 0 silences both channels whatever the depth.
    effect.setParameter(kLevel, 0.0f);
    const auto silent = effect.processReplacing(left, right);
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(silent.left[i], 0.0f);
        ASSERT_EQ(silent.right[i], 0.0f);
    }
}

TEST_F(Undulix, TremoloSwingsBothChannelsAndAutoPanMovesThemApart) {
    Effect effect(library, host);
    effect.resume();
    // FreqNote 1/30 is 1 Hz free, so 44100 frames at the default rate cover one full cycle, from
    // gain 0 to gain 1.
    configureGainProbe(effect, kSine, 1.0f / 30.0f, false);  // 1 Hz
    const auto tremolo = effect.processReplacing(ones(44100));
    EXPECT_EQ(tremolo.left, tremolo.right);
    const auto [lowest, highest] = std::minmax_element(tremolo.left.begin(), tremolo.left.end());
    EXPECT_NEAR(*lowest, 0.0f, 1e-6f);
    EXPECT_NEAR(*highest, 1.0f, 1e-6f);

    effect.setParameter(kTremPan, 1.0f);
    const auto pan = effect.processReplacing(ones(44100));
    std::size_t loudestLeft = 0;
    for (std::size_t i = 0; i < pan.left.size(); ++i) {
        // Auto-pan gives the channels (1 + m) / 2 and (1 - m) / 2, which always add up to 1.
        ASSERT_NEAR(pan.left[i] + pan.right[i], 1.0f, 1e-6f) << i;
        if (pan.left[i] > pan.left[loudestLeft]) loudestLeft = i;
    }
    EXPECT_NEAR(pan.left[loudestLeft], 1.0f, 1e-6f);
    EXPECT_NEAR(pan.right[loudestLeft], 0.0f, 1e-6f);

    // The accumulating entry adds the same frames to what the outputs held.
    Effect fresh(library, host), accumulating(library, host);
    // Two separate instances, so both oscillators start from the same phase.
    for (Effect* e : {&fresh, &accumulating}) {
        e->resume();
        configureGainProbe(*e, kSine, 0.1f, false);
        e->setParameter(kDepth, 0.6f);
    }
    const auto replaced = fresh.processReplacing(ones(500));
    // The outputs are preset to 0.25, and process adds to them where processReplacing overwrites.
    const auto added = accumulating.process(ones(500), ones(500), 0.25f);
    for (std::size_t i = 0; i < 500; ++i) ASSERT_EQ(added.left[i], 0.25f + replaced.left[i]) << i;
}

TEST_F(Undulix, TempoFromTheHostWithFallbacksWhenItAnswersZero) {
    Effect effect(library, host);
    effect.setSampleRate(44100.0f);
    effect.resume();
    // A resume asks the host for MIDI once.
    EXPECT_EQ(host.countCalls(audioMasterWantMidi), 1);
    // FreqNote 0.5 picks note 3, one cycle per beat, so the sawtooth's gain falls by bpm / 60 /
    // 44100 per frame.
    configureGainProbe(effect, kSawtooth, 0.5f, true);  // one cycle per beat
    const auto gain = effect.processReplacing(ones(2048)).left;
    // Frames before the first running query (the 1024th frame) use 125 bpm
    // from the resume, later ones 120 bpm.
    EXPECT_NEAR(slopePerFrame(gain, 10, 1010), 125.0 / 60.0 / 44100.0, 1e-9);
    EXPECT_NEAR(slopePerFrame(gain, 1100, 2000), 120.0 / 60.0 / 44100.0, 1e-9);

    // A host tempo arrives at the next query, 2048 frames later.
    tempoAnswer = 1500000;  // 150 bpm
    const auto faster = effect.processReplacing(ones(2048)).left;
    // The first 1024 frames of this block still run at 120 bpm, because the next query comes 2048
    // frames after the last one.
    EXPECT_NEAR(slopePerFrame(faster, 10, 1000), 120.0 / 60.0 / 44100.0, 1e-9);
    EXPECT_NEAR(slopePerFrame(faster, 1100, 2000), 150.0 / 60.0 / 44100.0, 1e-9);

    // Resume takes the host tempo at once; a negative answer counts as none.
    tempoAnswer = 900000;
    effect.resume();
    EXPECT_NEAR(slopePerFrame(effect.processReplacing(ones(500)).left, 10, 490), 90.0 / 60.0 / 44100.0, 1e-9);
    tempoAnswer = -5;
    effect.resume();
    // The -5 answer is refused, so the resume falls back to 125 bpm.
    EXPECT_NEAR(slopePerFrame(effect.processReplacing(ones(500)).left, 10, 490), 125.0 / 60.0 / 44100.0, 1e-9);
}

TEST_F(Undulix, OscillatorRateOfLowAndAbsurdSampleRates) {
    // Rates above 11025 are used as given, even 1e9. The rate 11025, lower rates, zero, negatives,
    // NaN and infinity all fall back to 44100.
    const std::pair<float, double> rates[] = {{48000.0f, 48000.0}, {11025.1f, 11025.1}, {11025.0f, 44100.0},
                                              {8000.0f, 44100.0},  {0.0f, 44100.0},     {-44100.0f, 44100.0},
                                              {kNaN, 44100.0},     {INFINITY, 44100.0}, {1e9f, 1e9}};
    for (const auto& [hostRate, oscillatorRate] : rates) {
        Effect effect(library, host);
        effect.setSampleRate(hostRate);
        effect.resume();
        // FreqNote 1 is 30 Hz free, so the slope is 30 divided by the rate the oscillator uses.
        configureGainProbe(effect, kSawtooth, 1.0f, false);  // 30 Hz
        const auto gain = effect.processReplacing(ones(300)).left;
        EXPECT_NEAR(slopePerFrame(gain, 5, 105), 30.0 / oscillatorRate, 1e-8) << hostRate;
    }
}

TEST_F(Undulix, ASampleRateChangeWaitsForTheNextResume) {
    Effect effect(library, host);
    effect.resume();
    configureGainProbe(effect, kSawtooth, 1.0f, false);
    effect.setSampleRate(88200.0f);
    // A new rate alone leaves the running oscillator at 44100 Hz; only the resume rebuilds it.
    EXPECT_NEAR(slopePerFrame(effect.processReplacing(ones(200)).left, 5, 105), 30.0 / 44100.0, 1e-8);
    effect.resume();
    EXPECT_NEAR(slopePerFrame(effect.processReplacing(ones(200)).left, 5, 105), 30.0 / 88200.0, 1e-8);
}

// A frozen (0 Hz) sawtooth shows its phase directly: gain 1 at phase 0 and
// 0.75 after a restart at "Reset To" 0.25.
class BarRestart : public Undulix {
protected:
    void SetUp() override {
        Undulix::SetUp();
        effect = std::make_unique<Effect>(library, host);
        effect->resume();
        // FreqNote 0 free is 0 Hz, so the ramp stays at phase 0 and the gain at 1.
        configureGainProbe(*effect, kSawtooth, 0.0f, false);
        effect->setParameter(kResetTo, 0.25f);
        effect->processReplacing(ones(16));  // settle at 0 Hz
        // Bar restart is switched on only after settling, so the settling block cannot restart.
        effect->setParameter(kBarSync, 1.0f);
    }
    std::vector<float> block(std::size_t frames = 64) { return effect->processReplacing(ones(frames)).left; }

    std::unique_ptr<Effect> effect;
};

TEST_F(BarRestart, AtTheStartOfALaterBar) {
    // Position 3.5 in a bar starting at 0 is not a bar start, so there is no restart.
    setTransport(3.5, 0.0);
    EXPECT_EQ(block(), ones(64));
    // The position equals the bar start, so there is a restart; at 0 Hz the gain of 0.75 holds for
    // the whole block.
    setTransport(4.0, 4.0);
    const auto restarted = block();
    EXPECT_EQ(restarted, std::vector<float>(64, 0.75f));
    // For 2048 frames after the restart the host is not even asked.
    host.clearCalls();
    // The restart block's 63 later frames and these 1985 frames make up the 2048-frame hold-off.
    block(2048 - 63);
    EXPECT_EQ(host.countCalls(audioMasterGetTime), 0);
    setTransport(4.5, 4.0);
    block(4);
    // Outside the hold-off the host is asked once per frame.
    EXPECT_EQ(host.countCalls(audioMasterGetTime), 4);
}

TEST_F(BarRestart, NotWithinAFirstBarTheTransportStartedInside) {
    setTransport(1.5, 0.0);
    EXPECT_EQ(block(), ones(64));
    // A transport that started inside the first bar does not restart there, even when it returns
    // to 0.
    setTransport(0.0, 0.0);  // back to the very start: still within the first bar seen
    EXPECT_EQ(block(), ones(64));
    setTransport(8.0, 8.0);
    EXPECT_EQ(block().front(), 0.75f);
}

// A start exactly at position 0 restarts once; it can restart again only after a later bar has
// been seen.
TEST_F(BarRestart, AtTheStartOfTheFirstBarOnceUntilALaterBar) {
    setTransport(0.0, 0.0);
    EXPECT_EQ(block().front(), 0.75f);
    effect->setParameter(kResetTo, 0.5f);
    block(2048);  // hold-off
    // Reset To is now 0.5, but no restart happens, so the gain stays at 0.75.
    EXPECT_EQ(block().front(), 0.75f) << "the first bar restarts once";
    setTransport(4.5, 4.0);
    EXPECT_EQ(block().front(), 0.75f);
    setTransport(0.0, 0.0);  // a later bar was seen: the first bar counts again
    // A restart at Reset To 0.5 puts the ramp at mid-cycle, where m is 0 and the gain 0.5.
    EXPECT_EQ(block().front(), 0.5f);
}

TEST_F(BarRestart, NeedsValidPositionsFromTheHost) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double ppq, bar;
        VstInt32 flags;
    } unusable[] = {
        {4.0, 4.0, kVstPpqPosValid}, {4.0, 4.0, kVstBarsValid},    {4.0, 4.0, 0}, {nan, 4.0, 0xa00}, {4.0, nan, 0xa00},
        {1e300, 1e300, 0xa00},       {-INFINITY, -INFINITY, 0xa00}};
    answerTimeInfo = false;  // null time info
    EXPECT_EQ(block(), ones(64));
    for (const auto& info : unusable) {
        setTransport(info.ppq, info.bar, info.flags);
        EXPECT_EQ(block(), ones(64)) << info.ppq << " " << info.bar << " " << info.flags;
    }
    // Bar restart off: the host is not asked.
    effect->setParameter(kBarSync, 0.0f);
    setTransport(4.0, 4.0);
    host.clearCalls();
    EXPECT_EQ(block(), ones(64));
    EXPECT_EQ(host.countCalls(audioMasterGetTime), 0);
}

// A bar restart lines up every harmonic of the band-limited square: at a
// quarter cycle they all read +1, the wave reaches 1.5 and, at depth 0.75, the
// gain 1.1875. The largest finite samples must stay finite through it.
TEST_F(Undulix, AGainAboveOneKeepsTheLargestSamplesFinite) {
    Effect effect(library, host);
    // FreqNote 0.75 under tempo sync is a quarter cycle per beat, the wave is the nice square, bar
    // restart is on, depth is 0.75 and Reset To is 0.25.
    const float values[] = {0.75f, kNiceSquare, 1.0f, 1.0f, 0.75f, 1.0f, 0.25f, 0.0f};
    for (VstInt32 i = 0; i < 8; ++i) effect.setParameter(i, values[i]);
    // 1200000 is 120 bpm, in tempo × 10000.
    tempoAnswer = 1200000;
    setTransport(0.0, 0.0);
    effect.resume();
    const auto out = effect.processReplacing({kLargest}, {-kLargest});
    // The first frame carries each largest sample through unchanged in both signs.
    EXPECT_EQ(out.left[0], kLargest);
    EXPECT_EQ(out.right[0], -kLargest);
    // Gain 1 - depth + depth × (m + 1) / 2 with m = 1.5 is 0.25 + 0.75 × 1.25 = 1.1875.
    EXPECT_GT(effect.processReplacing(ones(1)).left[0], 1.18f) << "the gain one frame later";
}

TEST_F(Undulix, MidiControlsParametersAndPrograms) {
    Effect effect(library, host);
    effect.setParameter(kLevel, 0.3f);
    // Controller 7 at 127 sets Level to 1; the event call answers 1.
    EXPECT_EQ(MidiBatch({{0xB0, 7, 127}}).sendTo(effect), 1);
    EXPECT_EQ(effect.getParameter(kLevel), 1.0f);

    const struct {
        int controller;
        VstInt32 parameter;
    } controllers[] = {{1, kFreqNote},   {7, kLevel},    {8, kDepth},    {9, kOscWave},
                       {10, kTempoSync}, {11, kBarSync}, {12, kResetTo}, {13, kTremPan}};
    for (const auto& c : controllers) {
        MidiBatch({{0xB3, c.controller, 64}}).sendTo(effect);  // any channel
        // Each controller maps its data byte onto 0..1 as byte / 127, on any channel.
        EXPECT_EQ(effect.getParameter(c.parameter), static_cast<float>(64 / 127.0)) << c.controller;
    }
    std::vector<float> before;
    for (VstInt32 i = 0; i < 8; ++i) before.push_back(effect.getParameter(i));
    auto unchanged = [&] {
        for (VstInt32 i = 0; i < 8; ++i)
            if (effect.getParameter(i) != before[i]) return false;
        return effect.dispatch(effGetProgram) == 0;
    };
    // Controller 14, notes, pitch bend, program change 2 and data bytes above
    // 127 change nothing.
    MidiBatch({{0xB0, 14, 0}, {0x90, 60, 100}, {0x80, 60, 0}, {0xE0, 0, 64}, {0xC0, 2, 0}}).sendTo(effect);
    // A data byte with its top bit set makes a message ignored.
    MidiBatch({{0xB0, 7, 0x80}, {0xB0, 0x87, 0}, {0xB0, 0xFF, 0xFF}}).sendTo(effect);
    EXPECT_TRUE(unchanged());

    // A program change keeps its low seven bits: 0x81 is program 1.
    MidiBatch({{0xC5, 0x81, 0}}).sendTo(effect);
    EXPECT_EQ(effect.dispatch(effGetProgram), 1);
    // Trem/Pan reads 1, program 1's value, so the change loaded the program.
    EXPECT_EQ(effect.getParameter(kTremPan), 1.0f);
}

TEST_F(Undulix, MalformedEventListsAreSurvived) {
    Effect effect(library, host);
    effect.setParameter(kLevel, 0.3f);
    // A null event list answers 1 and changes nothing.
    EXPECT_EQ(effect.dispatch(effProcessEvents, 0, 0, nullptr), 1);

    MidiBatch negative({{0xB0, 7, 127}});
    negative.numEvents = -3;
    negative.sendTo(effect);
    MidiBatch holes({{0xB0, 7, 0}, {0xB0, 7, 127}});
    holes.events[0] = nullptr;
    // A null pointer and a non-MIDI type are both skipped.
    holes.storage[1].type = 6;  // not MIDI
    holes.sendTo(effect);
    EXPECT_EQ(effect.getParameter(kLevel), 0.3f);

    // More events than the record declares are all read.
    MidiBatch many({{0xB0, 8, 0}, {0xB0, 8, 10}, {0xB0, 8, 20}, {0xB0, 8, 30}, {0xB0, 8, 127}});
    many.sendTo(effect);
    // The last of the controller 8 messages, at 127, decides the Depth of 1.
    EXPECT_EQ(effect.getParameter(kDepth), 1.0f);
}

TEST_F(Undulix, OddBlocksDoNothing) {
    Effect effect(library, host);
    effect.resume();
    // The fixture's shared checks for odd block sizes and buffers, run on a resumed instance.
    sendOddBlocks(effect);
}

}  // namespace
