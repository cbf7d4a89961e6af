// plughost render end to end: the binary renders files through real plug-ins
// and the samples, lengths and formats it writes are checked.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

std::vector<float> ramp(std::size_t frames, float step) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = std::sin(static_cast<float>(i) * step) * 0.8f + 0.1f;
    return samples;
}

class Render : public ::testing::Test {
protected:
    TempFolder folder;
    std::string log = folder.path("probe.log");

    Outcome render(const std::string& plugin, const std::string& in, const std::string& out,
                   std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"render", plugin, in, out};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runPlughost(arguments, {{{"PLUGHOST_PROBE_LOG", log}}});
    }

    // The value the probe was last given for a parameter before it was
    // switched on, i.e. the value the render starts with.
    float valueBeforeResume(int parameter) {
        std::istringstream lines(readText(log));
        float value = NAN;
        for (std::string line; std::getline(lines, line) && line.rfind("resume", 0) != 0;) {
            int index = -1;
            float v = 0;
            if (std::sscanf(line.c_str(), "param %d %f", &index, &v) == 2 && index == parameter) value = v;
        }
        return value;
    }
};

TEST_F(Render, NuloOutputMatchesItsFilterForAnyBlockSize) {
    if (!haveNulo()) GTEST_SKIP() << "Nulo is not built";
    const std::vector<float> left(3000, 0.5f), right = ramp(3000, 0.01f);
    writeAudio(folder.path("stereo.wav"), {left, right}, 44100);
    writeAudio(folder.path("mono.wav"), {right}, 44100);
    for (const char* block : {"1", "7", "512", "8192"}) {
        SCOPED_TRACE(block);
        Outcome run = render(nuloPath(), folder.path("stereo.wav"), folder.path("out.wav"), {"--block", block});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const Audio out = readAudio(folder.path("out.wav"));
        EXPECT_EQ(out.sampleRate, 44100);
        ASSERT_EQ(out.channels.size(), 2u);
        EXPECT_EQ(out.channels[0], nuloExpected(left));
        EXPECT_EQ(out.channels[1], nuloExpected(right));
        EXPECT_EQ(out.channels[0][0], 0.5f);  // the first sample of a constant passes unchanged
    }
    // A mono file feeds both inputs.
    ASSERT_EQ(render(nuloPath(), folder.path("mono.wav"), folder.path("out.wav")).status, 0);
    const Audio out = readAudio(folder.path("out.wav"));
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], nuloExpected(right));
    EXPECT_EQ(out.channels[1], nuloExpected(right));
}

TEST_F(Render, ParametersByNameIndexDisplayTextAndUnit) {
    writeAudio(folder.path("in.wav"), {std::vector<float>(100, 0.0f)}, 44100);
    struct Case {
        const char* argument;
        int parameter;
        float low, high;  // the value chosen lies in [low, high]
    };
    const Case cases[] = {
        {"Level=0.25", 0, 0.25f, 0.25f},
        {"  level =0.125", 0, 0.125f, 0.125f},
        {"0=0.75", 0, 0.75f, 0.75f},
        {"2=1", 2, 1.0f, 1.0f},
        {"Level=-6dB", 0, 0.25f, 0.25f},
        {"Level=+3 db", 0, 0.625f, 0.625f},
        {"Mode=Squash", 1, 0.34f, 0.66f},
        {"mode=  grand hall", 1, 0.67f, 1.0f},  // shown cut to "Grand Ha"
        {"Mode=grand ha", 1, 0.67f, 1.0f},
        {"Mode=sq", 1, 0.34f, 0.66f},  // the only text that begins so
        {"Tempo=120BPM", 2, 59.5f / 180, 60.5f / 180},
        {"Tempo=1000 BPM", 2, 179.5f / 180, 1.0f},  // the closest the parameter can show
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        std::remove(log.c_str());
        Outcome run = render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--param", c.argument});
        ASSERT_EQ(run.status, 0) << run.err;
        const float value = valueBeforeResume(c.parameter);
        EXPECT_GE(value, c.low);
        EXPECT_LE(value, c.high);
        if (c.parameter == 0) {
            EXPECT_EQ(readAudio(folder.path("out.wav")).channels[1][99], value);
        }
    }
    // Settings apply in order: the last one wins.
    std::remove(log.c_str());
    ASSERT_EQ(render(probePath(), folder.path("in.wav"), folder.path("out.wav"),
                     {"--param", "Level=0.1", "--param", "Level=0.2"})
                  .status,
              0);
    EXPECT_EQ(valueBeforeResume(0), 0.2f);
}

TEST_F(Render, AutomationLandsOnTheExactSampleAndSplitsBlocks) {
    writeAudio(folder.path("in.wav"), {std::vector<float>(30000, 0.0f)}, 44100);
    Outcome run = render(probePath(), folder.path("in.wav"), folder.path("out.wav"),
                         {"--automate", "Level@1000=0.75,0.5s=-6dB", "--automate", "Mode@1001=Squash"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> level = readAudio(folder.path("out.wav")).channels[1];
    ASSERT_EQ(level.size(), 30000u);
    for (std::size_t i = 0; i < level.size(); ++i) {
        const float expected = i < 1000 ? 0.5f : i < 22050 ? 0.75f : 0.25f;
        ASSERT_EQ(level[i], expected) << "frame " << i;
    }
    // Blocks begin at every change, and otherwise every 512 frames.
    std::vector<double> starts;
    for (const auto& line : linesStartingWith(readText(log), "replacing")) {
        double position = 0;
        int frames = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "replacing %d time %lf", &frames, &position), 2) << line;
        starts.push_back(position);
    }
    for (double expected : {1000.0, 1001.0, 1024.0, 22050.0, 22016.0})
        EXPECT_NE(std::find(starts.begin(), starts.end(), expected), starts.end()) << expected;
}

TEST_F(Render, FixedTailFeedsSilenceAfterTheInput) {
    if (!haveNulo()) GTEST_SKIP() << "Nulo is not built";
    std::vector<float> input(1000, 0.5f);
    writeAudio(folder.path("in.wav"), {input}, 8000);
    ASSERT_EQ(render(nuloPath(), folder.path("in.wav"), folder.path("out.wav"), {"--tail", "0.5"}).status, 0);
    const Audio out = readAudio(folder.path("out.wav"));
    input.resize(1000 + 4000, 0.0f);
    EXPECT_EQ(out.channels[0], nuloExpected(input));
}

TEST_F(Render, AutoTailStopsAfterOneQuietSecondOrThirtySeconds) {
    if (!haveNulo()) GTEST_SKIP() << "Nulo is not built";
    const int rate = 8000;
    std::vector<float> input(1000, 0.5f);
    writeAudio(folder.path("in.wav"), {input}, rate);
    ASSERT_EQ(render(nuloPath(), folder.path("in.wav"), folder.path("out.wav"), {"--tail", "auto"}).status, 0);
    // The step back to silence rings out by 0.9999 a frame: the file ends
    // on the frame that completes a second below -90 dBFS.
    std::vector<float> padded = input;
    padded.resize(input.size() + 30 * rate, 0.0f);
    const std::vector<float> expected = nuloExpected(padded);
    std::size_t quietRun = 0, end = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        quietRun = std::fabs(expected[i]) < std::pow(10.0, -4.5) ? quietRun + 1 : 0;
        if (i >= input.size() && quietRun >= static_cast<std::size_t>(rate)) {
            end = i + 1;
            break;
        }
    }
    ASSERT_GT(end, input.size() + static_cast<std::size_t>(rate));
    const Audio out = readAudio(folder.path("out.wav"));
    EXPECT_EQ(out.frames(), end);
    EXPECT_EQ(out.channels[0], std::vector<float>(expected.begin(), expected.begin() + static_cast<long>(end)));

    // The probe's right output never falls quiet: the tail stops at 30 s,
    // and says so.
    const Outcome capped = render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--tail", "auto"});
    ASSERT_EQ(capped.status, 0);
    EXPECT_EQ(readAudio(folder.path("out.wav")).frames(), input.size() + 30u * rate);
    EXPECT_NE(capped.err.find("--tail auto stopped at its cap of 30 s"), std::string::npos) << capped.err;
}

TEST_F(Render, OutputFormatFromExtensionAndFormatOption) {
    writeAudio(folder.path("in.wav"), {ramp(2000, 0.02f)}, 22050);
    struct Case {
        const char* name;
        const char* format;
        int expected;
    };
    const Case cases[] = {
        {"out.wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT}, {"out.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"out.WAV", "24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},   {"out.aiff", nullptr, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.aif", "16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},  {"out.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.flac", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"out.ogg", nullptr, SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.format ? c.format : ""));
        std::vector<std::string> extra = {"--quiet"};
        if (c.format) extra.insert(extra.end(), {"--format", c.format});
        Outcome run = render(probePath(), folder.path("in.wav"), folder.path(c.name), extra);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(folder.path(c.name));
        EXPECT_EQ(out.format, c.expected);
        EXPECT_EQ(out.sampleRate, 22050);
        EXPECT_EQ(out.channels.size(), 2u);
        EXPECT_EQ(out.frames(), 2000u);
        std::remove(folder.path(c.name).c_str());
    }
}

TEST_F(Render, EmptyInputGivesAValidEmptyFileInEveryFormat) {
    writeAudio(folder.path("in.wav"), {{}}, 22050);
    for (const char* name : {"out.wav", "out.aiff", "out.flac", "out.ogg"}) {
        for (const char* format : {"", "16"}) {
            if (std::string(name) == "out.ogg" && *format) continue;
            SCOPED_TRACE(std::string(name) + " " + format);
            std::vector<std::string> extra = {"--quiet"};
            if (*format) extra.insert(extra.end(), {"--format", format});
            const Outcome run = render(probePath(), folder.path("in.wav"), folder.path(name), extra);
            ASSERT_EQ(run.status, 0) << run.err;
            const Audio out = readAudio(folder.path(name));
            EXPECT_EQ(out.sampleRate, 22050);
            EXPECT_EQ(out.channels.size(), 2u);
            EXPECT_EQ(out.frames(), 0u);
        }
    }
    // Readers that check the container want AIFF's sound-data chunk.
    EXPECT_NE(readText(folder.path("out.aiff")).find("SSND"), std::string::npos);
}

TEST_F(Render, NonFiniteInputIsRefusedByFileAndFrameOrZeroedOnRequest) {
    std::vector<float> left = ramp(700, 0.05f), right = ramp(700, 0.03f);
    right[613] = NAN;
    left[650] = INFINITY;
    writeAudio(folder.path("in.wav"), {left, right}, 44100);

    const Outcome refused = render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--block", "100"});
    EXPECT_EQ(refused.status, 1);
    ASSERT_EQ(refused.errLines().size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find("in.wav' has a non-finite sample (NaN) at frame 613 of channel 2"), std::string::npos)
        << refused.err;
    for (const auto& entry : folder.entries()) EXPECT_EQ(entry.find("out.wav"), std::string::npos) << entry;

    const Outcome zeroed =
        render(nuloPath(), folder.path("in.wav"), folder.path("out.wav"), {"--zero-non-finite", "--quiet"});
    ASSERT_EQ(zeroed.status, 0) << zeroed.err;
    left[650] = 0.0f;
    EXPECT_EQ(readAudio(folder.path("out.wav")).channels[0], nuloExpected(left));
}

TEST_F(Render, AccumulateCallsProcessIntoZeroedOutputs) {
    const std::vector<float> input = ramp(1500, 0.05f);
    writeAudio(folder.path("in.wav"), {input}, 44100);
    ASSERT_EQ(render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--accumulate"}).status, 0);
    const std::string record = readText(log);
    EXPECT_EQ(linesStartingWith(record, "replacing").size(), 0u);
    EXPECT_EQ(linesStartingWith(record, "accumulating").size(), 3u);
    const Audio out = readAudio(folder.path("out.wav"));
    EXPECT_EQ(out.channels[0], input);
    EXPECT_EQ(out.channels[1], std::vector<float>(1500, 0.5f));
}

TEST_F(Render, RateProgramAndBlockReachThePlugin) {
    writeAudio(folder.path("in.wav"), {std::vector<float>(1000, 0.0f)}, 44100);
    ASSERT_EQ(render(probePath(), folder.path("in.wav"), folder.path("out.wav"),
                     {"--rate", "48000", "--program", "2", "--block", "300"})
                  .status,
              0);
    const std::string record = readText(log);
    EXPECT_NE(record.find("rate 48000\n"), std::string::npos);
    EXPECT_NE(record.find("block 300\n"), std::string::npos);
    EXPECT_NE(record.find("program 2\n"), std::string::npos);
    EXPECT_NE(record.find("hostRate 48000 hostBlock 300"), std::string::npos);
    // The rate told to the plug-in does not change the file's.
    EXPECT_EQ(readAudio(folder.path("out.wav")).sampleRate, 44100);
}

TEST_F(Render, TransportRunsAtTheTempoAndTimeSignature) {
    writeAudio(folder.path("in.wav"), {std::vector<float>(200000, 0.0f)}, 48000);
    ASSERT_EQ(render(probePath(), folder.path("in.wav"), folder.path("out.wav"),
                     {"--tempo", "90", "--time-signature", "3/4", "--block", "500"})
                  .status,
              0);
    const std::string record = readText(log);
    EXPECT_NE(record.find("tempoAt 900000"), std::string::npos);
    const auto blocks = linesStartingWith(record, "replacing");
    ASSERT_EQ(blocks.size(), 400u);
    const int wanted = 2 | 512 | 1024 | 2048 | 8192;
    for (const auto& line : blocks) {
        double position = 0, ppq = 0, barStart = 0, tempo = 0;
        int frames = 0, numerator = 0, denominator = 0, flags = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "replacing %d time %lf %lf %lf %lf %d/%d %d", &frames, &position, &ppq,
                              &barStart, &tempo, &numerator, &denominator, &flags),
                  8)
            << line;
        EXPECT_DOUBLE_EQ(ppq, position * 90.0 / 60.0 / 48000.0) << line;
        // A bar of 3/4 at 90 BPM lasts 2 s = 96000 frames.
        EXPECT_EQ(barStart, 3.0 * std::floor(position / 96000.0)) << line;
        EXPECT_EQ(tempo, 90.0);
        EXPECT_EQ(numerator, 3);
        EXPECT_EQ(denominator, 4);
        EXPECT_EQ(flags & wanted, wanted) << line;
    }
    // The block that starts on the second bar line sees that bar.
    EXPECT_NE(record.find("replacing 500 time 96000 3 3 90 3/4"), std::string::npos);
}

TEST_F(Render, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    if (!terminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
    writeAudio(folder.path("in.wav"), {std::vector<float>(44100, 0.0f), std::vector<float>(44100, 0.0f)}, 44100);
    const std::vector<std::string> arguments = {"render", probePath(), folder.path("in.wav"), folder.path("out.wav")};
    Outcome onTerminal = runPlughost(arguments, {{}, true});
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("rendering ["), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("%"), std::string::npos);

    std::vector<std::string> quiet = arguments;
    quiet.push_back("--quiet");
    Outcome quietRun = runPlughost(quiet, {{}, true});
    ASSERT_EQ(quietRun.status, 0);
    EXPECT_EQ(quietRun.err, "");

    Outcome toFile = runPlughost(arguments);
    ASSERT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.err, "");
}

}  // namespace
}  // namespace plughost::testing
