// Which file channel reaches which plug-in input, what becomes of every
// output, and the plug-in's delay: rendered through test plug-ins whose
// outputs tell their inputs apart.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

constexpr int kFrames = 64;

// Channel c of the input file holds (c + 1) / 16 throughout, of the
// side-chain file (c + 1) / 256: exact in float, and every sum of them tells
// its parts apart.
std::vector<std::vector<float>> constantChannels(int count, float step) {
    std::vector<std::vector<float>> channels;
    // For count 3 and step 1/16 this gives 64-frame channels of 0.0625, 0.125 and 0.1875, all
    // exact binary fractions, so the sums and halves the plug-ins compute compare equal under
    // EXPECT_EQ.
    for (int c = 0; c < count; ++c) channels.emplace_back(kFrames, static_cast<float>(c + 1) * step);
    return channels;
}

class Routing : public ::testing::Test {
protected:
    TempFolder folder;

    // Writes a fileChannels-wide input at 44100 Hz and runs render PLUGIN in.wav out.wav with
    // extra appended after the positional arguments; each call overwrites in.wav and out.wav.
    Outcome render(const std::string& kind, int fileChannels, std::vector<std::string> extra) {
        writeAudio(folder.path("in.wav"), constantChannels(fileChannels, 1.0f / 16), 44100);
        std::vector<std::string> arguments = {"render", routingPath(kind), folder.path("in.wav"),
                                              folder.path("out.wav")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runPlughost(arguments);
    }
};

TEST_F(Routing, FileChannelsReachTheInputsAndEveryOutputIsWritten) {
    // a, b and c are the input file's channels 1 to 3, and s1 and s2 the side-chain file's
    // channels 1 and 2, exactly as constantChannels writes them.
    const float a = 1.0f / 16, b = 2.0f / 16, c = 3.0f / 16;
    const float s1 = 1.0f / 256, s2 = 2.0f / 256;
    // The size of outputs is also the expected output channel count, and its entries are the
    // constants each output channel must hold in every frame.
    struct Case {
        const char* kind;
        int fileChannels;
        std::vector<std::string> extra;
        std::vector<float> outputs;  // empty: refused with status 1
        const char* note;            // the one line on stderr, or "" for none
    };
    // For example, mono_to_stereo from 2 channels with --channels mix feeds (a+b)/2 = 3/32 to its
    // single input, so its outputs are 3/32 and 3/16, and a note mentions the mean.
    const Case cases[] = {
        // The plug-in's laws: see the test plug-in; 1 in 2 out gives in, 2 in.
        {"mono_to_stereo", 1, {}, {a, 2 * a}, ""},
        {"mono_to_stereo", 2, {}, {}, "--channels"},
        {"mono_to_stereo", 2, {"--channels", "mix"}, {(a + b) / 2, a + b}, "mixed down (their mean) feed input 1"},
        {"mono_to_stereo", 2, {"--channels", "2"}, {b, 2 * b}, "input file channels not used: 1"},
        {"mono", 2, {"--channels", "mix"}, {(a + b) / 2}, "mixed down"},
        {"stereo", 1, {}, {a, a}, "the input file is mono: its channel feeds input 1 (In 1) and input 2 (In 2)"},
        {"stereo", 2, {}, {a, b}, ""},
        {"stereo", 2, {"--channels", "2,1"}, {b, a}, ""},
        {"stereo", 1, {"--channels", "1"}, {a, a}, "channel 1 of the input file feeds input 1"},
        {"stereo", 3, {}, {}, "has 3 channels and the plug-in 2 main inputs"},
        {"stereo", 3, {"--channels", "1,3"}, {a, c}, "input file channels not used: 2"},
        {"stereo", 2, {"--channels", "1,3"}, {}, "--channels names channel 3"},
        {"stereo", 2, {"--channels", "1,2,1"}, {}, "name one for each"},
        {"stereo", 1, {"--quiet"}, {a, a}, ""},
        {"splitter", 2, {}, {a, b, 2 * a, 2 * b, 3 * a, 3 * b}, ""},
        // Side-chains: 4 in (the last two labelled Sidechain) and 3 in with a
        // stereo input arrangement; both give main + side-chain.
        {"sidechain_labels",
         2,
         {},
         {a, b},
         "side-chain input 3 (Sidechain L) and input 4 (Sidechain R) get silence; --sidechain FILE feeds them"},
        {"sidechain_labels", 2, {"--sidechain", "side2.wav"}, {a + s1, b + s2}, ""},
        {"sidechain_labels", 2, {"--sidechain", "side1.wav"}, {a + s1, b + s1}, "the side-chain file is mono"},
        {"sidechain_labels", 2, {"--sidechain", "side3.wav"}, {}, "side-chain file has 3 channels"},
        {"sidechain_arrangement", 2, {"--sidechain", "side1.wav"}, {a + s1, b}, ""},
        {"sidechain_arrangement", 2, {}, {a, b}, "side-chain input 3 (In 3) gets silence"},
        {"stereo", 2, {"--sidechain", "side1.wav"}, {}, "no side-chain input"},
    };
    // side1.wav to side3.wav, holding 1 to 3 channels of (c+1)/256, are written once before the
    // loop and reused by every case that names one.
    for (int channels : {1, 2, 3})
        writeAudio(folder.path("side" + std::to_string(channels) + ".wav"), constantChannels(channels, 1.0f / 256),
                   44100);
    for (const Case& test : cases) {
        std::vector<std::string> extra = test.extra;
        for (auto& argument : extra)
            if (argument.rfind("side", 0) == 0) argument = folder.path(argument);
        // The trace is built from the bare names in test.extra, so it reads the same whatever
        // temporary folder the run uses.
        std::string trace = std::string(test.kind) + " from " + std::to_string(test.fileChannels) + " channels";
        for (const auto& argument : test.extra) trace += " " + argument;
        SCOPED_TRACE(trace);
        const Outcome run = render(test.kind, test.fileChannels, extra);
        const std::string note = test.note;
        // For a refused case only status 1 and a single stderr line containing note are checked;
        // out.wav is not read, since it may still hold an earlier case's render.
        if (test.outputs.empty()) {
            EXPECT_EQ(run.status, 1) << run.err;
            ASSERT_EQ(run.errLines().size(), 1u) << run.err;
            EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        // A successful run writes either nothing to stderr or exactly one line that starts with
        // the note prefix and contains note.
        if (note.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            ASSERT_EQ(run.errLines().size(), 1u) << run.err;
            EXPECT_EQ(run.err.rfind("plughost: note: ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
        }
        const Audio out = readAudio(folder.path("out.wav"));
        // The channel count is asserted first so the indexing below stays in range; each output
        // must equal its constant in all kFrames frames.
        ASSERT_EQ(out.channels.size(), test.outputs.size());
        for (std::size_t j = 0; j < test.outputs.size(); ++j)
            EXPECT_EQ(out.channels[j], std::vector<float>(kFrames, test.outputs[j])) << "output " << j + 1;
    }
}

TEST_F(Routing, ChannelsOptionThatIsNoMappingIsAUsageError) {
    // These are malformed --channels texts (zero, a non-number, empty, an empty item, negative)
    // and must give status 2 with one line, unlike the well-formed but unusable mappings above,
    // which give status 1.
    for (const char* text : {"0", "1,x", "", "1,,2", "-1"}) {
        SCOPED_TRACE(text);
        const Outcome run = render("stereo", 2, {"--channels", text});
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.errLines().size(), 1u) << run.err;
    }
}

TEST_F(Routing, InfoShowsPinsAndWhichInputsAreSideChains) {
    // The text report is matched as one contiguous block, so pin order, labels, the side-chain
    // marker and the column spacing all count.
    const Outcome text = runPlughost({"info", routingPath("sidechain_labels")});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Inputs         4 (2 main, 2 side-chain by its pin labels)\n"
                            "    1  In 1\n    2  In 2\n    3  Sidechain L  side-chain\n    4  Sidechain R  side-chain\n"
                            "Outputs        2\n    1  Out 1\n    2  Out 2\n"),
              std::string::npos)
        << text.out;

    // This plug-in's third pin is labelled plainly "In 3" yet must come out with sideChain true,
    // so the JSON marks it from its input arrangement and not from its label.
    const Outcome json = runPlughost({"info", "--json", routingPath("sidechain_arrangement")});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report["mainInputs"], 2);
    EXPECT_EQ(report["inputPins"], nlohmann::json::parse(R"([
        {"index": 1, "label": "In 1", "sideChain": false},
        {"index": 2, "label": "In 2", "sideChain": false},
        {"index": 3, "label": "In 3", "sideChain": true}])"));
    EXPECT_EQ(report["outputPins"].size(), 2u);
    // JSON array position 1 is the second pin, whose 1-based index and label number are both 2.
    EXPECT_EQ(report["outputPins"][1]["label"], "Out 2");
}

// The delay plug-in delays by 300 frames and reports it.
TEST_F(Routing, ReportedDelayIsTakenOutUnlessAskedToKeepIt) {
    constexpr std::size_t kDelay = 300, kLength = 1000, kTail = 441;  // --tail 0.01 at 44.1 kHz
    std::vector<float> ramp(kLength);
    // The values (i+1)/1024 for i below 1000 are distinct and exact in float, so a misalignment of
    // even one frame fails the comparison.
    for (std::size_t i = 0; i < kLength; ++i) ramp[i] = static_cast<float>(i + 1) / 1024.0f;
    writeAudio(folder.path("ramp.wav"), {ramp, ramp}, 44100);
    const std::string in = folder.path("ramp.wav"), out = folder.path("out.wav");

    std::vector<float> delayed(kLength, 0.0f);
    // delayed is 300 zeros followed by ramp[0..699]; the last 300 ramp samples fall off, because
    // the uncompensated output keeps the input's length.
    std::copy(ramp.begin(), ramp.end() - kDelay, delayed.begin() + kDelay);
    // With --tail 0.01 the compensated output is the ramp followed by 441 zeros, 1441 frames in
    // all.
    std::vector<float> withTail = ramp;
    withTail.resize(kLength + kTail, 0.0f);
    struct Case {
        std::vector<std::string> extra;
        std::vector<float> expected;
        std::size_t errLines;
    };
    // Block sizes 7 and 8192 spread the 300-frame delay over many blocks or fit it inside one, and
    // the output must be identical either way. errLines is one line by default, two with the tail,
    // and none when compensation is off.
    const Case cases[] = {
        {{}, ramp, 1},
        {{"--block", "7"}, ramp, 1},
        {{"--block", "8192"}, ramp, 1},
        {{"--tail", "0.01"}, withTail, 2},  // and a note: the tail is less than a block
        {{"--no-latency-compensation"}, delayed, 0},
    };
    for (const Case& test : cases) {
        std::vector<std::string> arguments = {"render", routingPath("delay"), in, out};
        arguments.insert(arguments.end(), test.extra.begin(), test.extra.end());
        // arguments[4] is the first extra option, which names the case in the trace.
        SCOPED_TRACE(arguments.size() > 4 ? arguments[4] : "default");
        const Outcome run = runPlughost(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.errLines().size(), test.errLines) << run.err;
        const Audio audio = readAudio(out);
        ASSERT_EQ(audio.channels.size(), 2u);
        EXPECT_EQ(audio.channels[0], test.expected);
        EXPECT_EQ(audio.channels[1], test.expected);
    }
    // info must report the same 300 samples that the render removes.
    const Outcome info = runPlughost({"info", routingPath("delay")});
    EXPECT_NE(info.out.find("Initial delay  300 samples\n"), std::string::npos) << info.out;
}

// A plug-in that labels no input: --sidechain-pins says which are the
// side-chain, and without it a note says how to feed them.
TEST_F(Routing, SideChainPinsNameTheKeyInputsOfAPluginThatLabelsNone) {
    // The main and key channels hold distinct constants, so each output shows which inputs were
    // summed into it.
    const std::vector<float> left(500, 0.25f), right(500, 0.5f), keyLeft(500, 0.125f), keyRight(500, 0.0625f);
    writeAudio(folder.path("main.wav"), {left, right}, 44100);
    writeAudio(folder.path("key.wav"), {keyLeft, keyRight}, 44100);
    const std::string plugin = routingPath("sidechain_unlabelled");
    // Always renders main.wav through the unlabelled plug-in to out.wav; only the extra options
    // vary between calls.
    const auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {"render", plugin, folder.path("main.wav"), folder.path("out.wav")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return runPlughost(arguments);
    };
    // Its outputs sum inputs 1 and 3, and 2 and 4.
    const Outcome keyed = run({"--sidechain", folder.path("key.wav"), "--sidechain-pins", "3,4"});
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    EXPECT_EQ(keyed.err, "");
    Audio out = readAudio(folder.path("out.wav"));
    // Output 1 is inputs 1+3 = 0.25+0.125 = 0.375 and output 2 is inputs 2+4 = 0.5+0.0625 =
    // 0.5625, both exact in float.
    EXPECT_EQ(out.channels[0], std::vector<float>(500, 0.375f));
    EXPECT_EQ(out.channels[1], std::vector<float>(500, 0.5625f));

    // Without it the stereo file feeds inputs 1 and 2, and the others are
    // pointed out.
    const Outcome plain = run({});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("plughost: note: the plug-in has 4 inputs and 2 outputs and names no side-chain; if "
                             "inputs 3 and 4 are one, --sidechain FILE --sidechain-pins 3,4 feeds them"),
              std::string::npos)
        << plain.err;
    // Inputs 3 and 4 get silence here, so each output equals its main channel unchanged.
    out = readAudio(folder.path("out.wav"));
    EXPECT_EQ(out.channels[0], left);
    EXPECT_EQ(out.channels[1], right);

    // Only the last refusal is a usage error (status 2), because its pins text is not numbers; the
    // others parse but name pins that cannot be the side-chain, and give status 1.
    const struct {
        std::vector<std::string> extra;
        int status;
        const char* error;
    } refusals[] = {
        {{"--sidechain", folder.path("key.wav")}, 1, "no side-chain input for --sidechain to feed; if it has one"},
        {{"--sidechain-pins", "2,4"}, 1, "must name the plug-in's last inputs in order"},
        {{"--sidechain-pins", "1,2,3,4"}, 1, "after at least one main input"},
        {{"--sidechain-pins", "5"}, 1, "names input 5 and the plug-in has 4 inputs"},
        {{"--sidechain-pins", "three"}, 2, "is not input numbers from 1"},
    };
    for (const auto& refusal : refusals) {
        // extra.back() is the option's value, which differs between refusals and so names each
        // one.
        SCOPED_TRACE(refusal.extra.back());
        const Outcome refused = run(refusal.extra);
        EXPECT_EQ(refused.status, refusal.status);
        ASSERT_EQ(refused.errLines().size(), 1u) << refused.err;
        EXPECT_NE(refused.err.find(refusal.error), std::string::npos) << refused.err;
    }
}

// The late variant reports its delay of 300 only after its first block, with
// audioMasterIOChanged: the pre-roll learns it before frame 0, and without
// one the output is realigned once it is known.
TEST_F(Routing, ADelayReportedWhileProcessingIsTakenOutToo) {
    constexpr std::size_t kLength = 4000;
    std::vector<float> impulses(kLength, 0.0f);
    impulses[1000] = 0.5f;
    impulses[kLength - 100] = 0.25f;  // within the delay of the end
    writeAudio(folder.path("in.wav"), {impulses, impulses}, 44100);
    // delayed holds only the impulse at 1300, because the one at 3900 would land at 4200, past
    // kLength.
    std::vector<float> delayed(kLength, 0.0f);
    std::copy(impulses.begin(), impulses.end() - 300, delayed.begin() + 300);
    // With the pre-roll or without it, the compensated output must equal the input exactly and
    // only the note differs. With --block 64 the late report arrives after a 64-frame first block.
    // expected refers to impulses or delayed, which both outlive the loop.
    const struct {
        std::vector<std::string> extra;
        const std::vector<float>& expected;
        const char* note;
    } cases[] = {
        {{}, impulses, "plughost: note: the plug-in's delay of 300 samples is compensated"},
        {{"--no-preroll"}, impulses, "plughost: note: the plug-in's delay changed from 0 to 300 samples at frame 0"},
        {{"--no-preroll", "--block", "64"}, impulses, "delay changed from 0 to 300 samples at frame 0"},
        {{"--no-preroll", "--no-latency-compensation"}, delayed, nullptr},
    };
    for (const auto& test : cases) {
        std::vector<std::string> arguments = {"render", routingPath("late_delay"), folder.path("in.wav"),
                                              folder.path("out.wav")};
        arguments.insert(arguments.end(), test.extra.begin(), test.extra.end());
        SCOPED_TRACE(test.extra.empty() ? "default" : test.extra.back());
        const Outcome run = runPlughost(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        // A null note means stderr must be empty; otherwise it must be exactly one line containing
        // the note.
        if (test.note != nullptr) {
            ASSERT_EQ(run.errLines().size(), 1u) << run.err;
            EXPECT_NE(run.err.find(test.note), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.err, "");
        }
        const Audio audio = readAudio(folder.path("out.wav"));
        ASSERT_EQ(audio.channels.size(), 2u);
        EXPECT_EQ(audio.channels[0], test.expected);
        EXPECT_EQ(audio.channels[1], test.expected);
    }
}

}  // namespace
}  // namespace plughost::testing
