// Plug-ins in series and instruments rendered from MIDI alone, end to end
// through the plughost binary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "plughost_testing.h"
#include "smf_bytes.h"

namespace plughost::testing {
namespace {

// Deterministic stereo noise, half a second at 44100 Hz.
std::vector<std::vector<float>> noise() {
    std::vector<std::vector<float>> channels(2, std::vector<float>(22050));
    uint32_t state = 12345;
    for (auto& channel : channels)
        for (float& sample : channel) {
            state = state * 1664525u + 1013904223u;
            sample = static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 24);
        }
    return channels;
}

struct Stage {
    std::string plugin;
    std::vector<std::string> options;  // pairs of option and value, as for a render of this plug-in alone
};

// The same options for plug-in N of a chain: "N:" before each value.
std::vector<std::string> forStage(const Stage& stage, int number) {
    std::vector<std::string> options;
    for (std::size_t i = 0; i < stage.options.size(); i += 2) {
        options.push_back(stage.options[i]);
        options.push_back(std::to_string(number) + ":" + stage.options[i + 1]);
    }
    return options;
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST(Chain, GivesTheSamplesOfRendersInSeries) {
    struct Case {
        const char* what;
        Stage first, second;
        std::vector<std::string> common;  // for the chain, and the first of the renders in series
    };
    const std::string fyrel = effectPath("Ketterhollow Fyrel"), quorim = effectPath("Ketterhollow Quorim");
    const Case cases[] = {
        {"effects, each with its own settings",
         {fyrel, {"--param", "Type=Squash", "--param", "Input Gain=+6dB"}},
         {quorim, {"--param", "Model=Grand Hall", "--automate", "Depth@0.1s=0.9,0.3s=0.2"}},
         {}},
        // The first render rings out; the second adds no tail of its own.
        {"a tail", {quorim, {"--program", "0"}}, {fyrel, {"--param", "Blast=80%"}}, {"--tail", "0.5s"}},
        // Each of the renders in series takes out its plug-in's delay.
        {"delays", {routingPath("delay"), {}}, {routingPath("delay"), {}}, {"--block", "100"}},
        // A mono output feeds both inputs of the next plug-in.
        {"channels", {routingPath("mono"), {"--channels", "2"}}, {routingPath("mono_to_stereo"), {}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!std::filesystem::exists(c.first.plugin) || !std::filesystem::exists(c.second.plugin)) continue;
        TempFolder folder;
        writeAudio(folder.path("in.wav"), noise(), 44100);

        std::vector<std::string> chain = {"render", c.first.plugin, c.second.plugin, folder.path("in.wav"),
                                          folder.path("chain.wav")};
        append(chain, c.first.options);
        append(chain, forStage(c.second, 2));
        append(chain, c.common);
        const Outcome chained = runPlughost(chain);
        ASSERT_EQ(chained.status, 0) << chained.err;

        std::vector<std::string> first = {"render", c.first.plugin, folder.path("in.wav"), folder.path("mid.wav")};
        append(first, c.first.options);
        append(first, c.common);
        ASSERT_EQ(runPlughost(first).status, 0);
        std::vector<std::string> second = {"render", c.second.plugin, folder.path("mid.wav"),
                                           folder.path("series.wav")};
        append(second, c.second.options);
        ASSERT_EQ(runPlughost(second).status, 0);

        const Audio got = readAudio(folder.path("chain.wav")), expected = readAudio(folder.path("series.wav"));
        ASSERT_GT(expected.frames(), 0u);
        EXPECT_EQ(got.sampleRate, expected.sampleRate);
        EXPECT_EQ(got.channels, expected.channels);  // every sample, bit for bit
    }
}

TEST(Chain, DelaysAddUpAndOutputsFeedTheNextPlugIn) {
    TempFolder folder;
    const auto input = noise();
    writeAudio(folder.path("in.wav"), input, 44100);
    const std::string in = folder.path("in.wav"), out = folder.path("out.wav");
    const std::string delay = routingPath("delay");

    // Two delays of 300 frames each: taken out, the input comes back; kept, it comes 600 frames late.
    Outcome run = runPlughost({"render", delay, delay, in, out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("the chain's delay of 600 samples (plug-in 1: 300, plug-in 2: 300) is compensated"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(readAudio(out).channels, input);
    ASSERT_EQ(runPlughost({"render", delay, delay, in, out, "--no-latency-compensation", "--quiet"}).status, 0);
    const Audio late = readAudio(out);
    ASSERT_EQ(late.frames(), input[0].size());
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t f = 0; f < late.frames(); ++f) {
            ASSERT_EQ(late.channels[c][f], f < 600 ? 0.0f : input[c][f - 600]) << "channel " << c << " frame " << f;
        }
    }

    // The splitter's outputs are a, b, 2a, 2b, 3a, 3b; the stereo plug-in passes its two inputs through.
    const float a = 1.0f / 16, b = 2.0f / 16;
    writeAudio(in, {std::vector<float>(64, a), std::vector<float>(64, b)}, 44100);
    run = runPlughost({"render", routingPath("splitter"), routingPath("stereo"), in, out, "--channels", "2:3,6"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("plug-in 2: outputs of plug-in 1 not used: 1, 2, 4, 5"), std::string::npos) << run.err;
    const Audio picked = readAudio(out);
    EXPECT_EQ(picked.channels,
              (std::vector<std::vector<float>>{std::vector<float>(64, 2 * a), std::vector<float>(64, 3 * b)}));
}

// Notes at 120 BPM and 96 ticks a quarter: a tick is 1/192 s, 250 frames at
// 48000 Hz. Note 60 (velocity 100) from tick 10 to 30, note 64 (velocity 50)
// from tick 20 to 41, ended by a note-on of velocity 0. No event falls half
// way between two frames at 44100 or 48000 Hz.
Bytes notesFile() {
    return smfHeader(0, 1, 96) + smfTrack({0x0A, 0x90, 60,   100,  // tick 10
                                           0x0A, 0x90, 64,   50,   // tick 20
                                           0x0A, 0x80, 60,   0,    // tick 30
                                           0x0B, 0x90, 64,   0,    // tick 41
                                           0x00, 0xFF, 0x2F, 0x00});
}

// What the instrument plays at a frame: each held note adds note / 128 on
// the left and velocity / 128 on the right.
std::pair<float, float> heldAt(double seconds) {
    const double tick = seconds * 192.0;
    float left = 0.0f, right = 0.0f;
    if (tick >= 10 && tick < 30) left += 60.0f / 128, right += 100.0f / 128;
    if (tick >= 20 && tick < 41) left += 64.0f / 128, right += 50.0f / 128;
    return {left, right};
}

TEST(Instrument, RendersFromMidiAloneByTheNotesHeld) {
    struct Case {
        const char* what;
        std::vector<std::string> plugins;
        std::vector<std::string> options;
        int sampleRate;
        std::size_t frames;
    };
    const Case cases[] = {
        {"the MIDI file's length", {instrumentPath()}, {"--rate", "48000"}, 48000, 10250},
        {"and its tail", {instrumentPath()}, {"--rate", "48000", "--tail", "0.1s"}, 48000, 15050},
        {"--length in seconds, odd blocks", {instrumentPath()}, {"--length", "0.25s", "--block", "77"}, 44100, 11025},
        {"--length in frames, at 44100 Hz", {instrumentPath()}, {"--length", "30000smp"}, 44100, 30000},
        {"into an effect",
         {instrumentPath(), routingPath("stereo")},
         {"--length", "12000smp", "--rate", "48000"},
         48000,
         12000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string midi = folder.path("notes.mid");
        const Bytes bytes = notesFile();
        std::ofstream(midi, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::vector<std::string> arguments = {"render"};
        append(arguments, c.plugins);
        append(arguments, {folder.path("out.wav"), "--midi-file", midi});
        append(arguments, c.options);
        const Outcome run = runPlughost(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        if (c.plugins.size() > 1) {
            EXPECT_NE(run.err.find("'Routing stereo' does not say it takes MIDI; it gets none"), std::string::npos)
                << run.err;
        }
        const Audio out = readAudio(folder.path("out.wav"));
        EXPECT_EQ(out.sampleRate, c.sampleRate);
        ASSERT_EQ(out.channels.size(), 2u);
        ASSERT_EQ(out.frames(), c.frames);
        for (std::size_t f = 0; f < out.frames(); ++f) {
            // An event falls on the frame nearest its time.
            const auto [left, right] = heldAt(static_cast<double>(f) / c.sampleRate + 0.5 / c.sampleRate);
            ASSERT_EQ(out.channels[0][f], left) << "frame " << f;
            ASSERT_EQ(out.channels[1][f], right) << "frame " << f;
        }
    }
}

}  // namespace
}  // namespace plughost::testing
