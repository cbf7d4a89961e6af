// UNDULIX with a user-interface thread changing parameters, programs and
// MIDI while the audio thread processes with tempo sync and bar restarts.
// Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

class UndulixThreads : public DeliverableTest {
protected:
    UndulixThreads() : DeliverableTest("UNDULIX") {}
};

TEST_F(UndulixThreads, ParametersProgramsAndMidiWhileProcessing) {
    VstTimeInfo timeInfo{};
    timeInfo.ppqPos = 4.0;
    timeInfo.barStartPos = 4.0;
    timeInfo.flags = kVstPpqPosValid | kVstBarsValid;
    host.answer = [&](VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
        switch (opcode) {
            case audioMasterVersion:
                return 2400;
            case audioMasterTempoAt:
                return 1300000;
            case audioMasterGetTime:
                return reinterpret_cast<VstIntPtr>(&timeInfo);
            default:
                return 0;
        }
    };
    Effect effect(library, host);
    effect.resume();

    std::atomic<bool> done{false};
    std::thread interface([&] {
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof midi;
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi);
        for (int round = 0; !done.load(); ++round) {
            for (VstInt32 i = 0; i < 8; ++i) {
                effect.setParameter(i, static_cast<float>((round * 7 + i) % 11) / 10.0f);
                effect.getParameter(i);
                textFromOpcode(effect.get(), effGetParamDisplay, i);
            }
            midi.midiData[0] = static_cast<char>(round % 2 == 0 ? 0xB0 : 0xC0);
            midi.midiData[1] = static_cast<char>(round % 14);
            midi.midiData[2] = static_cast<char>(round % 128);
            effect.dispatch(effProcessEvents, 0, 0, &events);
            effect.dispatch(effSetProgram, 0, round % 2);
        }
    });
    const std::vector<float> input(256, 0.25f);
    // The oscillator's output m stays within -1.5..1.5: a bar restart puts all
    // harmonics of the band-limited waves at one table position, where they
    // add up to 1 before their 1.5 scaling (the sawtooth's step past -1 is far
    // smaller). The gain (1 - d) + d (m + 1) / 2 with depth and level in 0..1
    // then stays within -0.25..1.25; the rest is float rounding.
    const float largest = 0.25f * 1.25f * 1.0001f;
    int unusableSamples = 0;
    for (int block = 0; block < 300; ++block) {
        const auto out = effect.processReplacing(input, input);
        for (std::size_t i = 0; i < out.left.size(); ++i)
            if (!(std::fabs(out.left[i]) <= largest && std::fabs(out.right[i]) <= largest)) ++unusableSamples;
    }
    done = true;
    interface.join();
    // Gains stay within their range whatever mixture of values a frame saw.
    EXPECT_EQ(unusableSamples, 0);
}

}  // namespace
