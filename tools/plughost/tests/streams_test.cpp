// plughost render with "-" for standard input and output: audio through
// pipes gives what files give, flows out while the input still comes in,
// standard output carries the audio and nothing else, and failures before
// the output starts leave it empty.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

using Output = RunOptions::Output;

// Runs plughost render with "-" for input, output or both, and compares the results with file
// renders of the same audio. Pipe output is decoded by the test's own readers: parseFloatWav,
// which insists on consistent size fields, and parseRawFloats. The Streams fixture points TMPDIR
// at a scratch folder and requires it to be empty after every run. Cases cover exact samples
// through pipes, delays, tails and chains, plug-in printing kept on stderr, --type, failures that
// leave stdout empty, a fault midway, and output flowing while input is held back.
uint32_t little32(const std::string& bytes, std::size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The size a stream of unknown length carries in both RIFF and data; parseFloatWav then takes the
// data chunk to run to the end of the bytes.
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

// A float WAV file read as a reader that trusts its size fields reads it:
// the RIFF size must cover exactly the bytes there are, or say the length is
// unknown with data to the end, so anything printed before or after the
// audio fails (as a wrong size, or samples that are not the render's).
Audio parseFloatWav(const std::string& bytes) {
    Audio audio;
    // Fewer than 12 bytes or a wrong RIFF/WAVE tag records a failure and returns an empty Audio,
    // which then fails the caller's comparisons.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
        ADD_FAILURE() << "not a RIFF WAVE file";
        return audio;
    }
    // A RIFF size other than the stream marker must equal the byte count less the 8-byte RIFF
    // header, so stray text before or after the audio changes the total and fails here.
    const bool streamed = little32(bytes, 4) == kUnknownSize;
    if (!streamed) {
        EXPECT_EQ(little32(bytes, 4), bytes.size() - 8) << "RIFF size";
    }
    std::size_t channels = 0;
    // Walks the chunks from offset 12, and the at + 8 bound keeps every header read in range. For
    // example, a 36-byte prefix and 800 data bytes put the data header at 36 and end the chunk at
    // 844.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        std::size_t size = little32(bytes, at + 4);
        // Only the data chunk of a stream may carry the unknown size, which is then replaced by
        // the number of bytes that remain.
        if (streamed && id == "data") {
            EXPECT_EQ(size, kUnknownSize) << "data size of a stream";
            size = bytes.size() - at - 8;
        }
        // A size that reaches past the end stops the walk instead of reading out of range.
        if (at + 8 + size > bytes.size()) {
            ADD_FAILURE() << "chunk " << id << " runs past the end";
            break;
        }
        if (id == "fmt ") {
            // The WAV fmt fields sit at fixed offsets from the chunk start: format tag at 8,
            // channels at 10, sample rate at 12 and bits per sample at 22. Each read takes 4 bytes
            // and masks down to the 16-bit field.
            EXPECT_EQ(little32(bytes, at + 8) & 0xFFFF, 3u) << "IEEE float tag";
            channels = little32(bytes, at + 10) & 0xFFFF;
            audio.sampleRate = static_cast<int>(little32(bytes, at + 12));
            EXPECT_EQ(little32(bytes, at + 22) & 0xFFFF, 32u) << "bits per sample";
            audio.channels.resize(channels);
        }
        // Data is decoded only after fmt has given a channel count. Samples are interleaved, so
        // sample k goes to channel k % channels, and the size must be whole frames of 4-byte
        // floats.
        if (id == "data" && channels > 0) {
            EXPECT_EQ(size % (4 * channels), 0u);
            for (std::size_t sample = 0; sample < size / 4; ++sample) {
                const uint32_t word = little32(bytes, at + 8 + 4 * sample);
                float value;
                std::memcpy(&value, &word, sizeof value);
                audio.channels[sample % channels].push_back(value);
            }
        }
        // Chunks are padded to an even length, so an odd size skips one more byte.
        at += 8 + size + (size & 1);
    }
    return audio;
}

class Streams : public ::testing::Test {
protected:
    TempFolder folder;
    // plughost's temporary folder, to see that it keeps nothing there.
    TempFolder scratch;

    // Every run, references included, gets TMPDIR set to scratch and then requires scratch to be
    // empty, so a temporary file plughost leaves behind fails the test that ran it.
    Outcome run(std::vector<std::string> arguments, RunOptions options) {
        options.environment.push_back({"TMPDIR", scratch.root()});
        Outcome outcome = runPlughost(arguments, options);
        EXPECT_EQ(scratch.entries(), std::vector<std::string>{}) << "left in the temporary folder";
        return outcome;
    }

    // The plug-in defaults to nuloPath(); tests that pass probePath() or a routing plug-in
    // override it.
    Outcome render(const std::string& in, const std::string& out, const RunOptions& options,
                   std::vector<std::string> extra = {}, const std::string& plugin = nuloPath()) {
        std::vector<std::string> arguments = {"render", plugin, in, out};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run(arguments, options);
    }
};

// A sine of amplitude 0.7 that advances step radians per frame; different steps make the channels
// distinct, so a swap would show.
std::vector<float> wave(std::size_t frames, double step) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(0.7 * std::sin(step * double(i)));
    return samples;
}

TEST_F(Streams, PipesGiveTheSamplesFilesGive) {
    // The references and piped runs in the loop use the default Nulo plug-in, so this test cannot
    // run without it.
    if (!haveNulo()) GTEST_SKIP() << "Nulo is not built";
    const std::vector<float> left = wave(5000, 0.01), right = wave(5000, 0.037);
    writeAudio(folder.path("in.wav"), {left, right}, 48000);
    // 16-bit FLAC holds these exactly; the pipe's content alone says FLAC.
    writeAudio(folder.path("in.flac"), {left, right}, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // A WAV stream as plughost writes it, of a length it does not give.
    RunOptions toPipe;
    // Saved as stream.wav, this pipe output becomes the last case's input, so plughost must read
    // back the stream form it writes itself.
    toPipe.standardOutput = Output::pipe;
    const Outcome streamed = render(folder.path("in.wav"), "-", toPipe, {}, probePath());
    ASSERT_EQ(streamed.status, 0) << streamed.err;
    writeText(folder.path("stream.wav"), streamed.out);
    struct Case {
        const char* input;
        bool inFromPipe, outToPipe;
    };
    // Each case renders to a file as the reference, then renders the same input through a pipe on
    // one or both sides, and the two must match sample for sample.
    const Case cases[] = {{"in.wav", true, false},
                          {"in.wav", false, true},
                          {"in.wav", true, true},
                          {"in.flac", true, true},
                          {"stream.wav", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.inFromPipe ? " from a pipe" : "") + (c.outToPipe ? " to a pipe" : ""));
        const Outcome reference = render(folder.path(c.input), folder.path("reference.wav"), {});
        ASSERT_EQ(reference.status, 0) << reference.err;
        const Audio expected = readAudio(folder.path("reference.wav"));
        ASSERT_EQ(expected.channels.size(), 2u);
        // For in.wav the reference itself is checked against nuloExpected, so the pipe comparisons
        // rest on Nulo's expected output.
        if (std::string(c.input) == "in.wav") {
            EXPECT_EQ(expected.channels[0], nuloExpected(left));
        }

        RunOptions options;
        // A piped input supplies only the file's bytes, with no name or extension, so plughost
        // must recognise FLAC or WAV from the content.
        if (c.inFromPipe) options.standardInput = readText(folder.path(c.input));
        if (c.outToPipe) options.standardOutput = Output::pipe;
        const Outcome piped =
            render(c.inFromPipe ? "-" : folder.path(c.input), c.outToPipe ? "-" : folder.path("out.wav"), options);
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        // Pipe output goes through parseFloatWav and its strict size checks, while file output
        // goes through readAudio.
        const Audio got = c.outToPipe ? parseFloatWav(piped.out) : readAudio(folder.path("out.wav"));
        EXPECT_EQ(got.sampleRate, 48000);
        EXPECT_EQ(got.channels, expected.channels);
        if (!c.outToPipe) {
            EXPECT_EQ(piped.out, "");
            // A file fits its sizes whatever the input said of its length.
            EXPECT_EQ(readText(folder.path("out.wav")).substr(0, 4), "RIFF");
        }
    }
}

// Through pipes a delay is still taken out (also one reported late), tails
// and chains still follow the input: the output is the input, then silence.
TEST_F(Streams, PipesKeepLatencyTailsAndChains) {
    const std::vector<float> left = wave(5000, 0.01), right = wave(5000, 0.037);
    writeAudio(folder.path("in.wav"), {left, right}, 44100);
    struct Case {
        std::vector<std::string> plugins;
        std::vector<std::string> options;
        std::size_t tailFrames;
    };
    const std::string delay = routingPath("delay"), late = routingPath("late_delay");
    // Each plug-in here passes the audio through with a delay, so after compensation the output is
    // the input unchanged plus tailFrames zeros. "4410smp" gives 4410 frames, 0.05 s at 44100 Hz
    // gives 2205, and no --tail gives none.
    const Case cases[] = {
        {{delay}, {}, 0},
        {{late}, {"--tail", "4410smp"}, 4410},
        {{delay, late}, {"--block", "100", "--tail", "0.05"}, 2205},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.plugins.size()) + " plug-ins, tail " + std::to_string(c.tailFrames));
        std::vector<std::string> arguments = {"render"};
        arguments.insert(arguments.end(), c.plugins.begin(), c.plugins.end());
        // The plug-in paths come first, then "-" for both IN and OUT; --quiet keeps notes off
        // stderr.
        arguments.insert(arguments.end(), {"-", "-", "--quiet"});
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        RunOptions options;
        options.standardInput = readText(folder.path("in.wav"));
        options.standardOutput = Output::pipe;
        const Outcome piped = run(arguments, options);
        ASSERT_EQ(piped.status, 0) << piped.err;
        std::vector<float> expectedLeft = left, expectedRight = right;
        expectedLeft.resize(left.size() + c.tailFrames, 0.0f);
        expectedRight.resize(right.size() + c.tailFrames, 0.0f);
        const Audio got = parseFloatWav(piped.out);
        ASSERT_EQ(got.channels.size(), 2u);
        EXPECT_EQ(got.channels[0], expectedLeft);
        EXPECT_EQ(got.channels[1], expectedRight);
    }
}

TEST_F(Streams, PluginPrintingStaysOffTheAudio) {
    writeAudio(folder.path("in.wav"), {wave(3000, 0.02), wave(3000, 0.05)}, 44100);
    // PLUGHOST_PROBE_CHATTY makes the probe print. Its construction message and the text it still
    // had buffered at exit must both be on stderr, while stdout still parses as exactly 3000
    // frames.
    RunOptions options{{{"PLUGHOST_PROBE_CHATTY", "1"}}};
    options.standardOutput = Output::pipe;
    const Outcome chatty = render(folder.path("in.wav"), "-", options, {}, probePath());
    ASSERT_EQ(chatty.status, 0) << chatty.err;
    EXPECT_EQ(parseFloatWav(chatty.out).frames(), 3000u);
    EXPECT_NE(chatty.err.find("probe: constructed"), std::string::npos) << chatty.err;
    EXPECT_NE(chatty.err.find("probe: buffered at exit"), std::string::npos) << chatty.err;
}

TEST_F(Streams, TypeChoosesTheContainer) {
    writeAudio(folder.path("in.wav"), {wave(2000, 0.02)}, 22050);
    struct Case {
        const char* type;
        const char* out;  // "-" or a file name
        const char* magic;
        int format;
    };
    // --type picks the container for a pipe and for a file alike, even over a .wav name. The first
    // four bytes must be the container's magic, and libsndfile must read back that format with
    // 2000 frames at 22050 Hz.
    const Case cases[] = {
        {"flac", "-", "fLaC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"AIFF", "-", "FORM", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"ogg", "-", "OggS", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"flac", "named.wav", "fLaC", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.out);
        const bool toPipe = std::string(c.out) == "-";
        RunOptions options;
        if (toPipe) options.standardOutput = Output::pipe;
        const Outcome typed =
            render(folder.path("in.wav"), toPipe ? "-" : folder.path(c.out), options, {"--type", c.type}, probePath());
        ASSERT_EQ(typed.status, 0) << typed.err;
        const std::string bytes = toPipe ? typed.out : readText(folder.path(c.out));
        EXPECT_EQ(bytes.substr(0, 4), c.magic);
        // The bytes are saved under a name with no extension, so readAudio must identify the
        // container from the content.
        writeText(folder.path("copy"), bytes);
        const Audio got = readAudio(folder.path("copy"));
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.frames(), 2000u);
        EXPECT_EQ(got.sampleRate, 22050);
    }
}

TEST_F(Streams, FailuresGiveOneLineAndNoAudio) {
    std::vector<float> samples = wave(4000, 0.03);
    writeAudio(folder.path("in.wav"), {samples, samples}, 44100);
    // good is the plain WAV's bytes, fed on standard input to the cases that need a readable
    // stream before their fault.
    const std::string good = readText(folder.path("in.wav"));
    samples[3000] = NAN;  // well past the first blocks: the output is open by then
    writeAudio(folder.path("nan.wav"), {samples, samples}, 44100);
    const std::string file = folder.path("in.wav");
    struct Case {
        std::vector<std::string> arguments;  // IN OUT and options
        std::optional<std::string> input;
        Output output;
        const char* message;
    };
    // Each failure either comes before any audio is written (bad options, unreadable input, two
    // uses of standard input) or is a write to an already closed pipe. Every case needs a nonzero
    // status, an empty stdout and one stderr line containing the message.
    const Case cases[] = {
        {{file, "-", "--type", "mp3"}, {}, Output::pipe, "--type 'mp3' is none of wav, aiff, flac, ogg, raw"},
        {{file, "-", "--type", "ogg", "--format", "16"},
         {},
         Output::pipe,
         "--format does not apply to Ogg Vorbis output on standard output"},
        {{"-", "-", "--sidechain", "-"}, good, Output::pipe, "can be the input or the side-chain file, not both"},
        {{"-", "-"}, std::string(), Output::pipe, "cannot read standard input: "},
        {{"-", "-"}, std::string("not audio at all"), Output::pipe, "cannot read standard input: "},
        {{"-", "-"}, std::string("RIFF"), Output::pipe, "cannot read standard input: "},
        {{"-", "-", "--raw-input", "44100"}, good, Output::pipe, "--raw-input '44100' is not RATE:CHANNELS"},
        {{"-", "-", "--type", "aiff"}, good, Output::closedPipe, "cannot write standard output: Broken pipe"},
        {{"-", "-"}, good, Output::closedPipe, "cannot write standard output: Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> arguments = {"render", probePath()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunOptions options;
        options.standardInput = c.input;
        options.standardOutput = c.output;
        const Outcome failed = run(arguments, options);
        EXPECT_NE(failed.status, 0);
        // The assertion message takes a status of 128 or more to mean the process ended by a
        // signal, such as a broken pipe, and not by plughost's own error exit.
        EXPECT_LT(failed.status, 128) << "ended by a signal";
        EXPECT_EQ(failed.out, "");
        ASSERT_EQ(failed.errLines().size(), 1u) << failed.err;
        EXPECT_NE(failed.err.find(c.message), std::string::npos) << failed.err;
    }
}

// A fault midway through a stream: the audio before it is out already; the
// render ends there with one line and a failing status.
TEST_F(Streams, FaultMidwayEndsTheStream) {
    // 40000 frames with a NaN at frame 30000, so that many earlier blocks are written before the
    // fault is reached.
    std::vector<float> samples = wave(40000, 0.03);
    samples[30000] = NAN;
    writeAudio(folder.path("nan.wav"), {samples, samples}, 44100);
    RunOptions options;
    options.standardInput = readText(folder.path("nan.wav"));
    options.standardOutput = Output::pipe;
    const Outcome failed = render("-", "-", options, {}, probePath());
    EXPECT_EQ(failed.status, 1);
    ASSERT_EQ(failed.errLines().size(), 1u) << failed.err;
    EXPECT_NE(failed.err.find("standard input has a non-finite sample (NaN) at frame 30000"), std::string::npos)
        << failed.err;
    // Whole blocks before the fault, and nothing of the block holding it.
    const Audio partial = parseFloatWav(failed.out);
    // The partial stream must still parse as a WAV. More than 20000 frames shows that earlier
    // blocks went out; at most 30000 shows that nothing of the faulty block did.
    EXPECT_GT(partial.frames(), 20000u);
    EXPECT_LE(partial.frames(), 30000u);
}

// A sine with noise on it: lossy and lossless codecs keep their streams
// long enough to hold back most of them in a test.
std::vector<float> noisy(std::size_t frames, double step, uint32_t seed) {
    std::vector<float> samples = wave(frames, step);
    for (float& sample : samples) {
        // A 32-bit linear congruential step with seed as its state. The top 24 bits divided by
        // 2^24 lie in [0, 1); centred and scaled to ±0.15 and added to half the sine (±0.35), the
        // result stays within ±0.5.
        seed = seed * 1664525u + 1013904223u;
        sample = 0.5f * sample + 0.3f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    return samples;
}

// Raw samples as a test reads them: little-endian 32-bit floats.
Audio parseRawFloats(const std::string& bytes, int channels, int sampleRate) {
    Audio audio;
    audio.sampleRate = sampleRate;
    audio.channels.resize(static_cast<std::size_t>(channels));
    // The bytes are interleaved frames; the size / 4 bound ignores a trailing partial word.
    for (std::size_t sample = 0; sample < bytes.size() / 4; ++sample) {
        const uint32_t word = little32(bytes, 4 * sample);
        float value;
        std::memcpy(&value, &word, sizeof value);
        audio.channels[sample % static_cast<std::size_t>(channels)].push_back(value);
    }
    return audio;
}

std::string rawFloats(const std::vector<std::vector<float>>& channels) {
    std::string bytes;
    // Interleaves frame by frame, writing each float's bit pattern low byte first to match
    // parseRawFloats. channels must be non-empty, and every channel at least as long as the first.
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& channel : channels) {
            uint32_t word;
            std::memcpy(&word, &channel[i], sizeof word);
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(word >> (8 * b)));
        }
    return bytes;
}

// Files plughost has open, by the paths they had.
std::vector<std::string> openFiles(int process) {
    std::vector<std::string> paths;
    std::error_code error;
    // Each entry of /proc/PID/fd is a symlink to what that descriptor refers to. With the
    // error_code overload, a process that has already gone yields an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", error)) {
        char target[PATH_MAX];
        // readlink does not terminate the buffer, so the returned length bounds the string; a
        // failure returns -1 and is skipped.
        const auto length = readlink(entry.path().c_str(), target, sizeof target - 1);
        if (length > 0) paths.emplace_back(target, static_cast<std::size_t>(length));
    }
    return paths;
}

// A render from a pipe to a pipe: the output flows while most of the input
// is still held back, no scratch file is open meanwhile, and the audio is
// the file render's.
TEST_F(Streams, OutputFlowsWhileTheInputArrives) {
    constexpr int kRate = 48000;
    const std::vector<std::vector<float>> input = {noisy(96000, 0.01, 1), noisy(96000, 0.037, 2)};
    writeAudio(folder.path("in.wav"), input, kRate);
    writeAudio(folder.path("in.flac"), input, kRate, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    writeAudio(folder.path("in.ogg"), input, kRate, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    writeText(folder.path("in.raw"), rawFloats(input));
    struct Case {
        const char* input;
        std::vector<std::string> options;
        const char* output;  // the file render's name, whose extension is the type
    };
    // Each format is first rendered to a file as the reference and then streamed from pipe to
    // pipe. Raw input needs --raw-input RATE:CHANNELS, and --type gives the pipe the same
    // container as the reference's extension.
    const Case cases[] = {
        {"in.wav", {}, "ref.wav"},
        {"in.wav", {"--type", "raw"}, "ref.raw"},
        {"in.raw", {"--raw-input", "48000:2"}, "ref.wav"},
        {"in.flac", {"--type", "flac", "--format", "16"}, "ref.flac"},
        {"in.ogg", {"--type", "ogg"}, "ref.ogg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + c.output);
        const std::string in = folder.path(c.input), out = folder.path(c.output);
        const Outcome reference = render(in, out, {}, c.options, probePath());
        ASSERT_EQ(reference.status, 0) << reference.err;
        const std::string referenceBytes = readText(out);
        const bool raw = std::string(c.output) == "ref.raw";
        const Audio expected = raw ? parseRawFloats(referenceBytes, 2, kRate) : readAudio(out);
        // 96000 frames is two seconds at 48 kHz; the reference must keep exactly that length.
        ASSERT_EQ(expected.frames(), 96000u);

        RunOptions options;
        options.standardInput = readText(in);
        options.standardOutput = Output::pipe;
        // Three quarters of the input in, a quarter of the output out.
        std::vector<std::string> scratchOpen;
        // The callback receives plughost's process id while input is held back and records every
        // open descriptor whose path lies under scratch.
        options.hold =
            RunOptions::Hold{options.standardInput->size() * 3 / 4, referenceBytes.size() / 4, [&](int process) {
                                 for (const auto& path : openFiles(process))
                                     if (path.rfind(scratch.root(), 0) == 0) scratchOpen.push_back(path);
                             }};
        const Outcome piped = render("-", "-", options, c.options, probePath());
        ASSERT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.err, "");
        // outputWhileHeld shows audio reached stdout before the rest of the input was sent, so
        // plughost did not wait for the whole input.
        EXPECT_TRUE(piped.outputWhileHeld) << piped.out.size() << " bytes out before the input ended";
        EXPECT_EQ(scratchOpen, std::vector<std::string>{}) << "scratch files open while streaming";

        Audio got;
        // A raw or WAV pipe is decoded here directly; FLAC and Ogg output is written to a file and
        // decoded by libsndfile.
        if (raw) {
            got = parseRawFloats(piped.out, 2, kRate);
        } else if (std::string(c.output) == "ref.wav") {
            got = parseFloatWav(piped.out);
        } else {
            writeText(folder.path("piped"), piped.out);
            got = readAudio(folder.path("piped"));
        }
        EXPECT_EQ(got.sampleRate, kRate);
        // The streamed audio must equal the file render's sample for sample in every format, Ogg
        // included.
        EXPECT_EQ(got.channels, expected.channels);
    }
}

}  // namespace
}  // namespace plughost::testing
