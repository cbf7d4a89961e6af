// plughost render end to end: the binary renders files through real plug-ins
// and the samples, lengths and formats it writes are checked.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

// Builds a sine of amplitude 0.8 offset by 0.1, so every sample lies in [-0.7, 0.9], below full
// scale; step is the phase advance in radians per frame, and frame 0 is always 0.1.
std::vector<float> ramp(std::size_t frames, float step) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = std::sin(static_cast<float>(i) * step) * 0.8f + 0.1f;
    return samples;
}

// Each test gets a fresh TempFolder, and every render sets PLUGHOST_PROBE_LOG to a file inside it;
// the tests read the probe plug-in's record back from that file.
class Render : public ::testing::Test {
protected:
    TempFolder folder;
    // Members initialise in declaration order, so folder must stay declared above log, which asks
    // it for a path.
    std::string log = folder.path("probe.log");

    // Builds the command as "render plugin in out" and appends the extra options in the given
    // order, so a later option on the list comes later on the command line.
    Outcome render(const std::string& plugin, const std::string& in, const std::string& out,
                   std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {"render", plugin, in, out};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runPlughost(arguments, {{{"PLUGHOST_PROBE_LOG", log}}});
    }

    // The value the probe was last given for a parameter before it was
    // switched on, i.e. the value the render starts with.
    float valueBeforeResume(int parameter) {
        // Reads the record up to the first line that begins with "resume" (rfind at position 0 is
        // a prefix test). Each matching "param" line overwrites value, so the last one before the
        // resume wins. With no match the result stays NaN, which fails both range checks in the
        // callers.
        std::istringstream lines(readText(log));
        float value = NAN;
        for (std::string line; std::getline(lines, line) && line.rfind("resume", 0) != 0;) {
            int index = -1;
            float v = 0;
            // Both fields must parse and the index must match; lines of any other shape are
            // skipped.
            if (std::sscanf(line.c_str(), "param %d %f", &index, &v) == 2 && index == parameter) value = v;
        }
        return value;
    }
};

// The output must equal nuloExpected sample for sample whatever block size is used. Sizes 1 and 7
// force many small and uneven blocks, and 8192 is larger than the whole 3000-frame file.
TEST_F(Render, NuloOutputMatchesItsFilterForAnyBlockSize) {
    if (!haveNulo()) GTEST_SKIP() << "Nulo is not built";
    // left is constant 0.5 and right is a sine, so both a steady signal and a moving one are
    // compared.
    const std::vector<float> left(3000, 0.5f), right = ramp(3000, 0.01f);
    writeAudio(folder.path("stereo.wav"), {left, right}, 44100);
    writeAudio(folder.path("mono.wav"), {right}, 44100);
    for (const char* block : {"1", "7", "512", "8192"}) {
        // Labels any failure with the block size being tried.
        SCOPED_TRACE(block);
        Outcome run = render(nuloPath(), folder.path("stereo.wav"), folder.path("out.wav"), {"--block", block});
        ASSERT_EQ(run.status, 0) << run.err;
        // Without --quiet the error stream is still expected to be empty for this render.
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
    // out.wav is overwritten by this run, so only the mono render's result is read here.
    const Audio out = readAudio(folder.path("out.wav"));
    ASSERT_EQ(out.channels.size(), 2u);
    EXPECT_EQ(out.channels[0], nuloExpected(right));
    EXPECT_EQ(out.channels[1], nuloExpected(right));
}

// Covers a parameter named case-insensitively with spaces around it, named by index, given in dB,
// given by a prefix of its display text, and given in BPM. From the range shown in the next test
// (-12 dB to 12 dB), -6 dB maps to (-6+12)/24 = 0.25 and +3 dB to 15/24 = 0.625. Tempo spans 60 to
// 240 BPM, so 120 BPM maps to 60/180 with half a BPM of slack on each side, and 240 BPM maps to 1.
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
        {"Tempo=240 BPM", 2, 179.5f / 180, 1.0f},  // the end of the range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        // Clears the record before each case; otherwise valueBeforeResume would pick up param
        // lines left by an earlier run.
        std::remove(log.c_str());
        Outcome run = render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--param", c.argument});
        ASSERT_EQ(run.status, 0) << run.err;
        const float value = valueBeforeResume(c.parameter);
        EXPECT_GE(value, c.low);
        EXPECT_LE(value, c.high);
        // For Level, the probe's right output carries the value it was set to, so the last frame
        // of the silent 100-frame input must match.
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
    // Two --param settings for the same name: the record must show the second value.
    EXPECT_EQ(valueBeforeResume(0), 0.2f);
}

// A number with a unit beyond what the parameter shows is refused as a plain
// number outside 0..1 is, with the range in the parameter's unit.
TEST_F(Render, ValuesOutsideTheRangeAreRefusedWithOrWithoutAUnit) {
    // A stereo silent input, so the effects tested here get one channel per input.
    writeAudio(folder.path("in.wav"), {std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)}, 44100);
    const std::string kerbo = effectPath("Ketterhollow Kerbo"), plenathrix = effectPath("Ketterhollow Plenathrix");
    const struct {
        std::string plugin;
        const char* argument;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {probePath(), "Level=13dB", "value '13dB' for 'Level' is outside its range, -12 dB to 12 dB"},
        {probePath(), "Level=-12.5 dB", "value '-12.5 dB' for 'Level' is outside its range, -12 dB to 12 dB"},
        {probePath(), "Level=12dB", nullptr},
        {probePath(), "Tempo=1000 BPM", "value '1000 BPM' for 'Tempo' is outside its range, 60 BPM to 240 BPM"},
        {probePath(), "Level=3", "value 3 for 'Level' is outside 0..1"},
        {kerbo, "Input Gain=20dB", "value '20dB' for 'Input Gain' is outside its range, -12 dB to 12 dB"},
        // Converted units are refused in the parameter's own.
        {plenathrix, "Cutoff (Hi)=30kHz", "value '30kHz' for 'Cutoff (Hi)' is outside its range, 0 Hz to 20000 Hz"},
        {plenathrix, "Cutoff (Hi)=20kHz", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        if (!std::filesystem::exists(c.plugin)) continue;  // an effect this build leaves out
        // The refusal message must give the range in the parameter's own unit.
        const Outcome run = render(c.plugin, folder.path("in.wav"), folder.path("out.wav"), {"--param", c.argument});
        if (c.error == nullptr) {
            EXPECT_EQ(run.status, 0) << run.err;
            continue;
        }
        // A refused value ends the run with status 1 and exactly one error line. The bounds are
        // inclusive: 12dB is accepted and 13dB is refused. Likewise 20kHz becomes 20000 Hz, the
        // top of the range, while 30kHz becomes 30000 Hz, beyond it.
        EXPECT_EQ(run.status, 1);
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        // The message is matched as a substring, so a prefix before it on the same line is
        // allowed.
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// "Level@1000smp=0.75,0.5=-6dB" gives two points on one parameter: 0.75 at frame 1000, and -6 dB
// (0.25) at 0.5 s, which at 44100 Hz is frame 22050. Mode changes one frame later than the first
// Level point.
TEST_F(Render, AutomationLandsOnTheExactSampleAndSplitsBlocks) {
    writeAudio(folder.path("in.wav"), {std::vector<float>(30000, 0.0f)}, 44100);
    Outcome run = render(probePath(), folder.path("in.wav"), folder.path("out.wav"),
                         {"--automate", "Level@1000smp=0.75,0.5=-6dB", "--automate", "Mode@1001smp=Squash"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<float> level = readAudio(folder.path("out.wav")).channels[1];
    ASSERT_EQ(level.size(), 30000u);
    for (std::size_t i = 0; i < level.size(); ++i) {
        // Level starts at 0.5 and the values step exactly on their frames, with no ramp in
        // between.
        const float expected = i < 1000 ? 0.5f : i < 22050 ? 0.75f : 0.25f;
        ASSERT_EQ(level[i], expected) << "frame " << i;
    }
    // Blocks begin at every change, and otherwise every 512 frames.
    std::vector<double> starts;
    // The second number on each "replacing" line is the block's start frame.
    for (const auto& line : linesStartingWith(readText(log), "replacing")) {
        double position = 0;
        int frames = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "replacing %d time %lf", &frames, &position), 2) << line;
        starts.push_back(position);
    }
    // 1000 and 1001 are the two changes, so the split leaves a one-frame block. 1024 and 22016 (43
    // × 512) show that blocks go back to the 512-frame grid after a split instead of running 512
    // frames from the change (1001 + 512 would be 1513). 22050 is the second Level point.
    for (double expected : {1000.0, 1001.0, 1024.0, 22050.0, 22016.0})
        EXPECT_NE(std::find(starts.begin(), starts.end(), expected), starts.end()) << expected;
}

// At 8000 Hz, --tail 0.5 adds 4000 frames of silence. The output must match the filter run over
// the input padded with those zeros, so the plug-in's ringing after the input is kept.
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
    // The expected signal is worked out over the 30 s cap and then cut at the end frame found
    // below.
    padded.resize(input.size() + 30 * rate, 0.0f);
    const std::vector<float> expected = nuloExpected(padded);
    std::size_t quietRun = 0, end = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // 10^-4.5 is -90 dBFS as an amplitude (20·log10 gives -90). quietRun counts consecutive
        // quiet frames and resets on any louder one.
        quietRun = std::fabs(expected[i]) < std::pow(10.0, -4.5) ? quietRun + 1 : 0;
        // The stop is taken only once the loop is past the input; rate frames is one second at
        // this rate, and end is a frame count, hence i + 1.
        if (i >= input.size() && quietRun >= static_cast<std::size_t>(rate)) {
            end = i + 1;
            break;
        }
    }
    // If the loop never broke, end stays 0 and this fails before the length comparison.
    ASSERT_GT(end, input.size() + static_cast<std::size_t>(rate));
    const Audio out = readAudio(folder.path("out.wav"));
    EXPECT_EQ(out.frames(), end);
    // The cast to long gives the signed offset used for iterator arithmetic.
    EXPECT_EQ(out.channels[0], std::vector<float>(expected.begin(), expected.begin() + static_cast<long>(end)));

    // The probe's right output never falls quiet: the tail stops at 30 s,
    // and says so.
    const Outcome capped = render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--tail", "auto"});
    ASSERT_EQ(capped.status, 0);
    // 1000 input frames plus 30 × 8000 = 241000 frames.
    EXPECT_EQ(readAudio(folder.path("out.wav")).frames(), input.size() + 30u * rate);
    EXPECT_NE(capped.err.find("--tail auto stopped at its cap of 30 s"), std::string::npos) << capped.err;
}

// The container comes from the extension, matched without regard to case (out.WAV), and the sample
// format from --format. Without --format, WAV and AIFF get float, FLAC gets 24-bit and Ogg gets
// Vorbis.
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
        // Appends "--format" and its value as two separate arguments.
        if (c.format) extra.insert(extra.end(), {"--format", c.format});
        Outcome run = render(probePath(), folder.path("in.wav"), folder.path(c.name), extra);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(folder.path(c.name));
        // format holds both the container and the sample subtype, so both must match.
        EXPECT_EQ(out.format, c.expected);
        EXPECT_EQ(out.sampleRate, 22050);
        // The output has two channels from a mono input: the channel count follows the probe, not
        // the file.
        EXPECT_EQ(out.channels.size(), 2u);
        EXPECT_EQ(out.frames(), 2000u);
        // Removes the file so the next case using the same name writes it anew.
        std::remove(folder.path(c.name).c_str());
    }
}

TEST_F(Render, EmptyInputGivesAValidEmptyFileInEveryFormat) {
    // {{}} is one channel holding no frames.
    writeAudio(folder.path("in.wav"), {{}}, 22050);
    for (const char* name : {"out.wav", "out.aiff", "out.flac", "out.ogg"}) {
        for (const char* format : {"", "16"}) {
            // Ogg is tried only without --format, as in the format table above.
            if (std::string(name) == "out.ogg" && *format) continue;
            SCOPED_TRACE(std::string(name) + " " + format);
            std::vector<std::string> extra = {"--quiet"};
            if (*format) extra.insert(extra.end(), {"--format", format});
            const Outcome run = render(probePath(), folder.path("in.wav"), folder.path(name), extra);
            ASSERT_EQ(run.status, 0) << run.err;
            // Even with no frames, the file must open with the input's rate and the probe's two
            // channels.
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
    // The NaN is at frame 613 of the right channel and the infinity at frame 650 of the left.
    std::vector<float> left = ramp(700, 0.05f), right = ramp(700, 0.03f);
    right[613] = NAN;
    left[650] = INFINITY;
    writeAudio(folder.path("in.wav"), {left, right}, 44100);

    // The refusal names the earliest bad frame, 613 on channel 2 (channels count from 1), even
    // though the left channel's problem is checked first in channel order. With 100-frame blocks,
    // frame 613 lies in the seventh block, so the frame number counts from the start of the file.
    const Outcome refused = render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--block", "100"});
    EXPECT_EQ(refused.status, 1);
    ASSERT_EQ(refused.errLines().size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find("in.wav' has a non-finite sample (NaN) at frame 613 of channel 2"), std::string::npos)
        << refused.err;
    // Every file left in the folder is checked by substring, so a partial or temporary file whose
    // name contains out.wav also fails.
    for (const auto& entry : folder.entries()) EXPECT_EQ(entry.find("out.wav"), std::string::npos) << entry;

    const Outcome zeroed =
        render(nuloPath(), folder.path("in.wav"), folder.path("out.wav"), {"--zero-non-finite", "--quiet"});
    ASSERT_EQ(zeroed.status, 0) << zeroed.err;
    // Only the left channel is compared, so only its infinity is replaced here.
    left[650] = 0.0f;
    EXPECT_EQ(readAudio(folder.path("out.wav")).channels[0], nuloExpected(left));
}

// With --no-preroll, 1500 frames in 512-frame blocks make exactly three calls (512, 512, 476), all
// of them "accumulating" and none "replacing".
TEST_F(Render, AccumulateCallsProcessIntoZeroedOutputs) {
    const std::vector<float> input = ramp(1500, 0.05f);
    writeAudio(folder.path("in.wav"), {input}, 44100);
    ASSERT_EQ(
        render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {"--accumulate", "--no-preroll"}).status, 0);
    const std::string record = readText(log);
    EXPECT_EQ(linesStartingWith(record, "replacing").size(), 0u);
    EXPECT_EQ(linesStartingWith(record, "accumulating").size(), 3u);
    const Audio out = readAudio(folder.path("out.wav"));
    // The outputs start at zero before each accumulating call, so the result equals the plain
    // output: the input on the left and the default Level of 0.5 on the right.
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
    // The plug-in is told the rate, block size and program, and each shows up in the record as its
    // own line.
    EXPECT_NE(record.find("rate 48000\n"), std::string::npos);
    EXPECT_NE(record.find("block 300\n"), std::string::npos);
    EXPECT_NE(record.find("program 2\n"), std::string::npos);
    // The hostRate and hostBlock entry must match too, so the host's answers agree with what the
    // plug-in was told.
    EXPECT_NE(record.find("hostRate 48000 hostBlock 300"), std::string::npos);
    // The rate told to the plug-in does not change the file's.
    EXPECT_EQ(readAudio(folder.path("out.wav")).sampleRate, 44100);
}

TEST_F(Render, TransportRunsAtTheTempoAndTimeSignature) {
    // 200000 frames in 500-frame blocks make 400 blocks; one second of pre-roll at 48000 Hz adds
    // 48000 / 500 = 96, for 496 in all.
    writeAudio(folder.path("in.wav"), {std::vector<float>(200000, 0.0f)}, 48000);
    ASSERT_EQ(render(probePath(), folder.path("in.wav"), folder.path("out.wav"),
                     {"--tempo", "90", "--time-signature", "3/4", "--block", "500"})
                  .status,
              0);
    const std::string record = readText(log);
    EXPECT_NE(record.find("tempoAt 900000"), std::string::npos);
    // A second of pre-roll (96 blocks) runs before the input's 400, its
    // first block flagged as the transport's change; the input starts on
    // the beat, at bar 1.
    const auto blocks = linesStartingWith(record, "replacing");
    ASSERT_EQ(blocks.size(), 496u);
    // The pre-roll starts at frame -48000: ppq = -48000 × 90/60 / 48000 = -1.5, and the bar start
    // is 3 × floor(-48000/96000) = -3.
    EXPECT_EQ(blocks.front().rfind("replacing 500 time -48000 -1.5 -3 90 3/4", 0), 0u) << blocks.front();
    // Block 96 is the first block of input: frame 0, beat 0, bar start 0.
    EXPECT_EQ(blocks[96].rfind("replacing 500 time 0 0 0 90 3/4", 0), 0u) << blocks[96];
    // Every block, pre-roll included, must carry all of these bits.
    const int wanted = 2 | 512 | 1024 | 2048 | 8192;
    for (const auto& line : blocks) {
        double position = 0, ppq = 0, barStart = 0, tempo = 0;
        int frames = 0, numerator = 0, denominator = 0, flags = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "replacing %d time %lf %lf %lf %lf %d/%d %d", &frames, &position, &ppq,
                              &barStart, &tempo, &numerator, &denominator, &flags),
                  8)
            << line;
        // frames / 48000 gives seconds, and at 90 BPM there are 1.5 beats a second; frame 96000
        // gives ppq 3.
        EXPECT_DOUBLE_EQ(ppq, position * 90.0 / 60.0 / 48000.0) << line;
        // A bar of 3/4 at 90 BPM lasts 2 s = 96000 frames.
        EXPECT_EQ(barStart, 3.0 * std::floor(position / 96000.0)) << line;
        EXPECT_EQ(tempo, 90.0);
        EXPECT_EQ(numerator, 3);
        EXPECT_EQ(denominator, 4);
        EXPECT_EQ(flags & wanted, wanted) << line;
        // line is a reference into blocks, so the address test is true only for the first block;
        // only that block may carry the changed flag.
        EXPECT_EQ((flags & 1) != 0, &line == &blocks.front()) << line;  // kVstTransportChanged
    }
    // The block that starts on the second bar line sees that bar.
    EXPECT_NE(record.find("replacing 500 time 96000 3 3 90 3/4"), std::string::npos);
}

// The Ketterhollow effects glide every change over 16384 frames from their
// default; the pre-roll lets the render start at the value asked for.
TEST_F(Render, SettingsSettleInThePrerollSoTheRenderStartsAtThem) {
    const std::string kerbo = effectPath("Ketterhollow Kerbo");
    if (!std::filesystem::exists(kerbo)) GTEST_SKIP() << "Kerbo is not built";
    std::vector<float> sine(44100);
    // A 0.1-amplitude sine, so the steady peak after -6 dB is about 0.05.
    for (std::size_t i = 0; i < sine.size(); ++i) sine[i] = 0.1f * std::sin(static_cast<float>(i) * 0.0627f);
    writeAudio(folder.path("in.wav"), {sine, sine}, 44100);
    // The largest magnitude over the half-open frame range [from, to).
    const auto peak = [](const std::vector<float>& samples, std::size_t from, std::size_t to) {
        float most = 0.0f;
        for (std::size_t i = from; i < to; ++i) most = std::max(most, std::fabs(samples[i]));
        return most;
    };
    const struct {
        std::vector<std::string> extra;
        bool settled;
    } cases[] = {{{}, true}, {{"--preroll", "0.5"}, true}, {{"--no-preroll"}, false}, {{"--preroll", "0"}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? "default" : c.extra.back());
        std::vector<std::string> extra = {"--param", "Input Gain=-6dB"};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        const Outcome run = render(kerbo, folder.path("in.wav"), folder.path("out.wav"), extra);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(folder.path("out.wav"));
        ASSERT_EQ(out.frames(), sine.size());
        // start covers the first 2048 frames and end covers the last 4100.
        const float start = peak(out.channels[0], 0, 2048), end = peak(out.channels[0], 40000, 44100);
        EXPECT_LT(end, 0.09f);  // the gain is down
        if (c.settled) {
            // Settled means the opening peak is within 1% of the final one.
            EXPECT_NEAR(start, end, end * 0.01f);
        } else {
            EXPECT_GT(start, end * 1.5f);  // still gliding down from 0 dB
        }
    }
}

// Every option that takes a time reads it the same way: a bare number is
// seconds. Each row gives the frame (at 8000 Hz) the time must land on.
TEST_F(Render, EveryOptionReadsTimesTheSameWay) {
    constexpr int kRate = 8000;
    writeAudio(folder.path("in.wav"), {std::vector<float>(16000, 0.0f)}, kRate);
    const struct {
        const char* option;
        const char* time;
        long long frame;
    } cases[] = {
        {"--automate", "1", 8000},       {"--automate", "0.25s", 2000}, {"--automate", "125ms", 1000},
        {"--automate", "0:01.5", 12000}, {"--automate", "777smp", 777}, {"--cc", "1", 8000},
        {"--cc", "0:00:01.25", 10000},   {"--cc", "999smp", 999},       {"--tail", "1", 8000},
        {"--tail", "1:00", 480000},      {"--tail", "600smp", 600},     {"--length", "2", 16000},
        {"--length", "1500ms", 12000},   {"--length", "9000smp", 9000}, {"--preroll", "1", 8192},
        {"--preroll", "100smp", 512},    {"--preroll", "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.time);
        const std::string option = c.option, time = c.time;
        std::remove(log.c_str());
        Outcome run;
        // --length renders the instrument with no input file; the rate is passed so the times
        // convert at 8000 Hz.
        if (option == "--length") {
            run = runPlughost({"render", instrumentPath(), folder.path("out.wav"), "--length", time, "--rate",
                               std::to_string(kRate)});
        } else {
            // Puts the time into each option's own value form; --tail and --preroll take the bare
            // time.
            const std::string value = option == "--automate" ? "Level@" + time + "=1"
                                      : option == "--cc"     ? time + ":7=1"
                                                             : time;
            run = render(probePath(), folder.path("in.wav"), folder.path("out.wav"), {option, value, "--quiet"});
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(folder.path("out.wav"));
        if (option == "--automate") {
            const auto& level = out.channels[1];
            // The first frame where the right channel reaches 1.0 is where the Level point landed.
            const auto first = std::find(level.begin(), level.end(), 1.0f);
            EXPECT_EQ(first - level.begin(), c.frame);
        } else if (option == "--cc") {
            // The event's block starts where the log says; its offset follows it.
            long long blockStart = -1;
            int delta = -1;
            std::istringstream lines(readText(log));
            for (std::string line; std::getline(lines, line);) {
                double position = 0;
                int frames = 0, a = 0, b = 0, d = 0;
                // delta keeps the offset from the latest "event" line. The first "replacing" line
                // after an event has been seen gives the start of that event's block.
                if (std::sscanf(line.c_str(), "event %d %d %d %d", &d, &a, &b, &frames) == 4) delta = d;
                if (delta >= 0 && blockStart < 0 &&
                    std::sscanf(line.c_str(), "replacing %d time %lf", &frames, &position) == 2)
                    blockStart = static_cast<long long>(position);
            }
            EXPECT_EQ(blockStart + delta, c.frame);
        } else if (option == "--tail") {
            // The tail is added after the 16000 input frames.
            EXPECT_EQ(static_cast<long long>(out.frames()), 16000 + c.frame);
        } else if (option == "--length") {
            EXPECT_EQ(static_cast<long long>(out.frames()), c.frame);
        } else {
            // The pre-roll, in whole blocks, runs before the first frame.
            const auto blocks = linesStartingWith(readText(log), "replacing");
            ASSERT_FALSE(blocks.empty());
            double position = 1;
            int frames = 0;
            ASSERT_EQ(std::sscanf(blocks.front().c_str(), "replacing %d time %lf", &frames, &position), 2);
            // The first block starts at minus the pre-roll length, so --preroll 1 must start at
            // -8192.
            EXPECT_EQ(static_cast<long long>(position), -c.frame);
        }
    }
    // A length shorter than a block is most likely a unit slip: refused.
    const Outcome tooShort = runPlughost({"render", instrumentPath(), folder.path("short.wav"), "--length", "10smp"});
    // 10 frames is less than one 512-frame block; this ends with status 2 and no file is created.
    EXPECT_EQ(tooShort.status, 2);
    EXPECT_NE(tooShort.err.find("--length '10smp' is 10 frames, less than one block (512)"), std::string::npos)
        << tooShort.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path("short.wav")));
}

// Output above full scale: integer formats clip it and say how much; --gain
// and --normalize keep it; float output keeps it as it is.
TEST_F(Render, ClippedSamplesAreCountedAndGainOrNormalizeAvoidsThem) {
    std::vector<float> input(4000);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.5f * std::sin(static_cast<float>(i) * 0.01f);
    writeAudio(folder.path("in.wav"), {input}, 44100);
    // The probe passes its input on the left; Level=0 makes its right silent.
    const float gain = static_cast<float>(std::pow(10.0, 12.0 / 20.0));
    std::size_t over = 0;
    // Only the left channel is counted: Level=0 keeps the right silent, so the note's count equals
    // over.
    for (const float x : input) over += std::fabs(x * gain) > 1.0f ? 1 : 0;
    ASSERT_GT(over, 0u);
    const std::string clipNote =
        "plughost: note: " + std::to_string(over) + " samples above full scale clipped in the output (peak +6.0 dBFS)";
    const struct {
        const char* name;
        std::vector<std::string> extra;
        bool clipped;
    } cases[] = {
        {"out.wav", {"--gain", "12dB"}, false},
        {"out.wav", {"--gain", "12dB", "--format", "16"}, true},
        {"out.flac", {"--gain", "+12 dB"}, true},
        {"out.ogg", {"--gain", "12"}, true},
        {"out.wav", {"--normalize", "--format", "16"}, false},
    };
    for (const auto& c : cases) {
        // Labels each case with its last extra argument.
        SCOPED_TRACE(std::string(c.name) + " " + c.extra.back());
        std::vector<std::string> extra = {"--param", "Level=0"};
        extra.insert(extra.end(), c.extra.begin(), c.extra.end());
        const Outcome run = render(probePath(), folder.path("in.wav"), folder.path(c.name), extra);
        ASSERT_EQ(run.status, 0) << run.err;
        // The note must appear exactly when clipping is expected, and with the exact count.
        EXPECT_EQ(run.err.find(clipNote) != std::string::npos, c.clipped) << run.err;
        if (!c.clipped) {
            EXPECT_EQ(run.err.find("clipped"), std::string::npos) << run.err;
        }
        const Audio out = readAudio(folder.path(c.name));
        ASSERT_EQ(out.frames(), input.size());
        float peak = 0.0f;
        for (const float x : out.channels[0]) peak = std::max(peak, std::fabs(x));
        // --normalize brings the peak to -1 dBFS, give or take one 16-bit step.
        if (c.extra[0] == "--normalize") {
            EXPECT_NEAR(peak, std::pow(10.0, -1.0 / 20.0), 1.0 / 32768);
        } else if (std::string(c.name) == "out.wav" && c.extra.size() == 2) {
            for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(out.channels[0][i], input[i] * gain) << i;
        } else if (std::string(c.name) != "out.ogg") {
            EXPECT_LE(peak, 1.0f);
        }
    }
    const Outcome both =
        render(probePath(), folder.path("in.wav"), folder.path("x.wav"), {"--normalize", "--gain", "-3dB"});
    // --normalize and --gain together are refused with status 2, the same status as the too-short
    // --length above.
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("give it or --gain, not both"), std::string::npos) << both.err;
}

// Title, artist and the other text tags go from the input to the output
// wherever the output's container holds them, through pipes too.
TEST_F(Render, TextTagsAreCopiedFromInputToOutput) {
    const struct {
        int kind;
        const char* text;
    } tags[] = {{SF_STR_TITLE, "Night Drive"}, {SF_STR_ARTIST, "The Quiet Ones"}, {SF_STR_COMMENT, "take 3"}};
    // An ASSERT inside this lambda returns only from the lambda, so the test carries on after a
    // failed open.
    const auto writeTagged = [&](const std::string& path, int format) {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
        for (const auto& tag : tags) sf_set_string(file, tag.kind, tag.text);
        const std::vector<float> samples(2000, 0.25f);
        // Writes 2000 mono frames of 0.25 after the tags are set.
        sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
        sf_close(file);
    };
    const auto readTag = [](const std::string& path, int kind) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        // An unopenable file yields "(unreadable)" instead of empty text, so a missing output
        // fails with a clear value; a missing tag yields "".
        if (file == nullptr) return std::string("(unreadable)");
        const char* text = sf_get_string(file, kind);
        std::string result = text != nullptr ? text : "";
        sf_close(file);
        return result;
    };
    const struct {
        const char* in;
        int inFormat;
        const char* out;
        const char* pipedType;  // through standard input and output as this type, or null
    } cases[] = {
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.flac", nullptr},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.ogg", nullptr},
        {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "out.wav", nullptr},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.aiff", nullptr},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.flac", "flac"},
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.ogg", "ogg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.in) + " to " + c.out + (c.pipedType != nullptr ? " through pipes" : ""));
        writeTagged(folder.path(c.in), c.inFormat);
        // Checks that the input really holds the title, so a failure below points at the render.
        ASSERT_EQ(readTag(folder.path(c.in), SF_STR_TITLE), "Night Drive");
        Outcome run;
        if (c.pipedType != nullptr) {
            RunOptions options;
            // The whole input file is fed as standard input. "-" stands for both the input and the
            // output, and --type names the container since there is no extension to go by; the
            // captured output is written to disk so its tags can be read.
            options.standardInput = readText(folder.path(c.in));
            options.standardOutput = RunOptions::Output::pipe;
            run = runPlughost({"render", probePath(), "-", "-", "--type", c.pipedType, "--quiet"}, options);
            writeText(folder.path(c.out), run.out);
        } else {
            run = render(probePath(), folder.path(c.in), folder.path(c.out), {"--quiet"});
        }
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readTag(folder.path(c.out), SF_STR_TITLE), "Night Drive");
        EXPECT_EQ(readTag(folder.path(c.out), SF_STR_ARTIST), "The Quiet Ones");
        // The comment tag is not checked for AIFF.
        if (std::string(c.out) != "out.aiff") {
            EXPECT_EQ(readTag(folder.path(c.out), SF_STR_COMMENT), "take 3");
        }
        // Removes the output so a later case writes it fresh.
        std::remove(folder.path(c.out).c_str());
    }
}

TEST_F(Render, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    if (!terminalsAvailable()) GTEST_SKIP() << "no pseudo-terminals here";
    writeAudio(folder.path("in.wav"), {std::vector<float>(44100, 0.0f), std::vector<float>(44100, 0.0f)}, 44100);
    const std::vector<std::string> arguments = {"render", probePath(), folder.path("in.wav"), folder.path("out.wav")};
    // The true option runs the render on a pseudo-terminal, hence the skip above when none is
    // available.
    Outcome onTerminal = runPlughost(arguments, {{}, true});
    ASSERT_EQ(onTerminal.status, 0) << onTerminal.err;
    // On a terminal, the error stream shows the bar and a percentage.
    EXPECT_NE(onTerminal.err.find("rendering ["), std::string::npos) << onTerminal.err;
    EXPECT_NE(onTerminal.err.find("%"), std::string::npos);

    std::vector<std::string> quiet = arguments;
    quiet.push_back("--quiet");
    Outcome quietRun = runPlughost(quiet, {{}, true});
    ASSERT_EQ(quietRun.status, 0);
    // --quiet leaves the error stream completely empty, even on a terminal.
    EXPECT_EQ(quietRun.err, "");

    // With default options the error stream is not a terminal, so no bar is drawn and nothing is
    // written.
    Outcome toFile = runPlughost(arguments);
    ASSERT_EQ(toFile.status, 0);
    EXPECT_EQ(toFile.err, "");
}

}  // namespace
}  // namespace plughost::testing
