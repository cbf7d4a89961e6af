// plughost on LV2 plug-ins, end to end: our own small test plug-ins (a
// required feature no host offers, a reported latency, MIDI and the
// transport through an atom port, a crash at 192 kHz) and this build's LV2 bundles beside their
// VST 2 twins, through the same commands.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

// The bundle of our own test plug-ins. It holds four plug-ins, so naming it directly with info is
// refused (see the lookup test), and its binary is no VST 2 plug-in.
const std::string kTestBundle = std::string(PLUGHOST_LV2_DIR) + "/plughost-tests.lv2";
// Puts LV2_PATH on the test plug-ins' folder, so they can be named by URI alone; runs that name a
// test plug-in by its URI pass these options.
const RunOptions kOnTestPath{{{"LV2_PATH", PLUGHOST_LV2_DIR}}};

// Path of one of this build's LV2 bundles; bundlePath("undulix") gives SUITE_LV2_DIR followed by
// "/undulix.lv2".
std::string bundlePath(const std::string& name) { return std::string(SUITE_LV2_DIR) + "/" + name + ".lv2"; }

// One channel that is silent but for a single sample of 1.0. The frame must be below frames, since
// samples[frame] is not range-checked.
std::vector<float> impulseAt(std::size_t frame, std::size_t frames) {
    std::vector<float> samples(frames, 0.0f);
    samples[frame] = 1.0f;
    return samples;
}

// Index of the sample of greatest magnitude. The strict comparison keeps the earliest of equal
// peaks, and all-silent or empty input gives 0.
std::size_t peakFrame(const std::vector<float>& samples) {
    std::size_t peak = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > std::fabs(samples[peak])) peak = i;
    return peak;
}

// Deterministic noise from a linear congruential step, with unsigned arithmetic wrapping modulo
// 2^32. The same seed always yields the same samples, so two renders of one file get identical
// input.
std::vector<float> noise(std::size_t frames, unsigned seed) {
    std::vector<float> samples(frames);
    for (auto& sample : samples) {
        seed = seed * 1664525u + 1013904223u;
        // seed >> 8 keeps 24 bits, so the quotient lies in [0, 1) and the sample in [-0.8, 0.8).
        // For example, 0 maps to -0.8 and 2^23 to 0.0.
        sample = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) * 1.6f - 0.8f;
    }
    return samples;
}

TEST(Lv2Plugins, AreListedBesideVst2OnesAndTheOneNeedingAFeatureIsBroken) {
    const Outcome run = runPlughost({"list", PLUGHOST_LV2_DIR});
    ASSERT_EQ(run.status, 0) << run.err;
    // Matched as a whole string, so the status and format columns' padding is part of what is
    // checked.
    EXPECT_NE(run.out.find("ok      LV2   urn:plughost-test:latency: 'Plughost Test Latency'"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("ok      LV2   urn:plughost-test:events"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("BROKEN  LV2   urn:plughost-test:needs-feature: requires the feature "
                           "urn:plughost-test:no-such-feature"),
              std::string::npos)
        << run.out;
    // The bundle's binary is no VST 2 plug-in.
    EXPECT_EQ(run.out.find("VST2"), std::string::npos) << run.out;

    // The JSON listing counts every plug-in of the folder, the broken one included: four entries,
    // as many as the test bundle holds.
    const Outcome json = runPlughost({"list", PLUGHOST_LV2_DIR, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto entries = nlohmann::json::parse(json.out);
    ASSERT_EQ(entries.size(), 4u);
    for (const auto& entry : entries) EXPECT_EQ(entry["format"], "LV2");
}

// Bundles are found at any depth below a folder, or named themselves; the
// files beside them are no bundles, and lilv is not left to say so on stderr.
TEST(Lv2Plugins, ListFindsBundlesBelowAFolderAndNamedDirectly) {
    namespace fs = std::filesystem;
    TempFolder folder;
    // Two folder levels below the root, so the search has to descend more than one level to find
    // it.
    const std::string nested = folder.path("deep/er/tests.lv2");
    fs::create_directories(nested);
    // Copies the bundle's contents into the new .lv2 folder.
    fs::copy(kTestBundle, nested, fs::copy_options::recursive);
    // Decoys: a .so file that is no library and a text file, neither inside a bundle.
    writeText(folder.path("loose.so"), "not a library");
    writeText(folder.path("deep/notes.txt"), "not a bundle");
    // The folder is listed once from its root and once by naming the bundle itself. Both times the
    // bundle reported is the nested one.
    const std::vector<std::pair<std::string, std::string>> cases = {{folder.root(), nested}, {nested, nested}};
    for (const auto& [listed, bundle] : cases) {
        SCOPED_TRACE(listed);
        const Outcome run = runPlughost({"list", listed});
        ASSERT_EQ(run.status, 0) << run.err;
        // The decoy files must produce no warning text at all.
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find("ok      LV2   urn:plughost-test:latency: 'Plughost Test Latency'"), std::string::npos)
            << run.out;
        // The bundle's path is shown in parentheses with a trailing slash.
        EXPECT_NE(run.out.find("(" + bundle + "/)"), std::string::npos) << run.out;
    }
}

// Each way of naming one plug-in reaches it; a bundle of several asks which.
TEST(Lv2Plugins, AreFoundByUriTurtleBinaryOrBundle) {
    // The same plug-in named by its bundle folder, its Turtle file or its shared library. These
    // path forms do not depend on LV2_PATH, which points at the test folder here.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"info", "urn:plughost-test:latency"}, "Plughost Test Latency"},
        {{"info", bundlePath("ketterhollow-kerbo")}, "Ketterhollow Kerbo"},
        {{"info", bundlePath("ketterhollow-kerbo") + "/ketterhollow-kerbo.ttl"}, "Ketterhollow Kerbo"},
        {{"info", bundlePath("ketterhollow-kerbo") + "/ketterhollow-kerbo.so"}, "Ketterhollow Kerbo"},
    };
    for (const auto& [arguments, name] : cases) {
        SCOPED_TRACE(arguments[1]);
        const Outcome run = runPlughost(arguments, kOnTestPath);
        ASSERT_EQ(run.status, 0) << run.err;
        // info pads the "Name" label to a fixed column before the plug-in's name.
        EXPECT_NE(run.out.find("Name           " + name), std::string::npos) << run.out;
    }
    // Run without LV2_PATH: a bundle of several plug-ins exits with status 1 and asks for one
    // plug-in's URI.
    const Outcome several = runPlughost({"info", kTestBundle});
    EXPECT_EQ(several.status, 1);
    EXPECT_NE(several.err.find("holds 4 LV2 plug-ins; give the URI of one"), std::string::npos) << several.err;
    // A URI that no bundle on LV2_PATH declares exits with status 1.
    const Outcome unknown = runPlughost({"info", "urn:plughost-test:nothing"}, kOnTestPath);
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("no LV2 plug-in with the URI"), std::string::npos) << unknown.err;
}

TEST(Lv2Plugins, InfoShowsPortsFeaturesPresetsAndUis) {
    const Outcome run = runPlughost({"info", bundlePath("undulix"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["format"], "LV2");
    const auto& lv2 = json["lv2"];
    EXPECT_EQ(lv2["uri"], "urn:ketterhollow:lv2:undulix");
    EXPECT_EQ(lv2["class"], "Modulator");
    EXPECT_EQ(lv2["requiredFeatures"], nlohmann::json::array({"http://lv2plug.in/ns/ext/urid#map"}));
    EXPECT_EQ(lv2["presets"], nlohmann::json::array({"Tremolo (frequency)", "Pan (tempo-sync)"}));
    ASSERT_EQ(lv2["uis"].size(), 1u);
    EXPECT_EQ(lv2["uis"][0], "urn:ketterhollow:lv2:undulix:ui (X11UI)");
    // Ports are indexed in the plug-in's own order, so index 5 must be the waveform port with its
    // scale points.
    const auto& wave = lv2["ports"][5];
    EXPECT_EQ(wave["symbol"], "osc_wave");
    EXPECT_EQ(wave["maximum"], 5.0);
    EXPECT_EQ(wave["scalePoints"][3]["label"], "square");
    EXPECT_EQ(lv2["ports"][9]["unit"], "dB");
    // The parameters are the control inputs but the bypass port.
    EXPECT_EQ(json["parameters"].size(), 8u);
    // Parameters are numbered without the bypass port, so index 4 here is not port 4.
    EXPECT_EQ(json["parameters"][4]["label"], "%");
}

TEST(Lv2Plugins, ARequiredFeatureNotOfferedIsRefusedInOneLine) {
    TempFolder folder;
    // A short constant input; the run is expected to stop before processing it.
    writeAudio(folder.path("in.wav"), {std::vector<float>(256, 0.1f)}, 48000);
    const Outcome run = runPlughost(
        {"render", "urn:plughost-test:needs-feature", folder.path("in.wav"), folder.path("out.wav")}, kOnTestPath);
    EXPECT_EQ(run.status, 1);
    // errLines() must hold exactly one line: the refusal and no further diagnostics.
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find("requires the feature urn:plughost-test:no-such-feature, which plughost does not offer"),
              std::string::npos)
        << run.err;
    // A refused render writes no output file.
    EXPECT_FALSE(std::filesystem::exists(folder.path("out.wav")));
}

// An LV2 plug-in that crashes while rendering is contained as a VST 2 one
// is: one line with its name, rate, block and frame; nothing left behind.
TEST(Lv2Plugins, ACrashWhileRenderingIsOneLineAndLeavesNothing) {
    TempFolder folder;
    // 192 kHz is the rate at which the test plug-in crashes.
    writeAudio(folder.path("in.wav"), {std::vector<float>(8192, 0.1f)}, 192000);
    // With no preroll and blocks of 256, the crash is reported at frame 512, the start of the
    // third block.
    const Outcome run = runPlughost({"render", "urn:plughost-test:crash", folder.path("in.wav"), folder.path("out.wav"),
                                     "--no-preroll", "--block", "256"},
                                    kOnTestPath);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_NE(run.err.find("plug-in 'Plughost Test Crash' crashed while processing at 192000 Hz in blocks of 256, "
                           "at frame 512 (signal 6"),
              std::string::npos)
        << run.err;
    // Only in.wav remains in the folder: no partial out.wav or temporary file is left behind.
    EXPECT_EQ(folder.entries().size(), 1u);
}

// The latency port's delay is known before the first block and taken out,
// whatever the port is set to (by its symbol here).
TEST(Lv2Plugins, ReportedLatencyIsCompensated) {
    TempFolder folder;
    // A single impulse at frame 1000 of 4000, at 48 kHz.
    writeAudio(folder.path("in.wav"), {impulseAt(1000, 4000)}, 48000);
    struct Case {
        std::vector<std::string> options;
        std::size_t peak;
    };
    // The plug-in delays by 100 frames by default and by 250 once the delay is set to that.
    // Compensated, the peak stays at 1000. Uncompensated, it moves to 1000 + 100 = 1100 or to 1000
    // + 250 = 1250.
    const std::vector<Case> cases = {
        {{}, 1000},
        {{"--no-latency-compensation"}, 1100},
        {{"--param", "delay=250"}, 1000},
        {{"--param", "delay=250", "--no-latency-compensation"}, 1250},
    };
    for (const auto& [options, peak] : cases) {
        std::vector<std::string> arguments = {
            "render", "urn:plughost-test:latency", folder.path("in.wav"), folder.path("out.wav"), "--block", "128"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const Outcome run = runPlughost(arguments, kOnTestPath);
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(folder.path("out.wav"));
        // Compensation shifts the signal but keeps the output exactly as long as the input.
        ASSERT_EQ(out.frames(), 4000u);
        EXPECT_EQ(peakFrame(out.channels[0]), peak) << run.err;
    }
    // Names the port by its label "Delay" instead of its symbol. 2000 is above the port's range,
    // so the run exits with status 1 and names the range.
    const Outcome outside = runPlughost(
        {"render", "urn:plughost-test:latency", folder.path("in.wav"), folder.path("out.wav"), "--param", "Delay=2000"},
        kOnTestPath);
    EXPECT_EQ(outside.status, 1);
    EXPECT_NE(outside.err.find("outside 0 to 1000"), std::string::npos) << outside.err;
}

// MIDI lands on its frame; the transport is sent once, since it never
// changes, with the tempo asked for.
TEST(Lv2Plugins, MidiAndTheTransportReachTheAtomPort) {
    TempFolder folder;
    // Half a second of silence at 48 kHz; any output comes from the events.
    writeAudio(folder.path("in.wav"), {std::vector<float>(24000, 0.0f)}, 48000);
    // 250 ms at 48 kHz is frame 12000. That is 46.875 blocks of 256, so it falls inside a block
    // rather than on a block boundary.
    const Outcome run = runPlughost({"render", "urn:plughost-test:events", folder.path("in.wav"),
                                     folder.path("out.wav"), "--block", "256", "--tempo", "90", "--cc", "250ms:7=64"},
                                    kOnTestPath);
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio out = readAudio(folder.path("out.wav"));
    // The plug-in writes two channels from a mono input: channel 0 carries the last CC value,
    // channel 1 a figure derived from the tempo.
    ASSERT_EQ(out.channels.size(), 2u);
    ASSERT_EQ(out.frames(), 24000u);
    // Nothing before frame 12000, then 64/127 from that frame to the end. This shows the
    // controller lands on its exact frame and its value holds.
    EXPECT_EQ(out.channels[0][11999], 0.0f);
    EXPECT_EQ(out.channels[0][12000], 64.0f / 127.0f);
    EXPECT_EQ(out.channels[0][23999], 64.0f / 127.0f);
    // 1 + 90 / 1000 = 1.09 at the first, middle and last frames, so the tempo is present from the
    // start and kept for the whole render.
    for (std::size_t frame : {0u, 12000u, 23999u}) EXPECT_EQ(out.channels[1][frame], 1.0f + 90.0f / 1000.0f) << frame;
}

// This build's LV2 bundles give their VST 2 twins' samples through the same
// options: figures in units, scale-point labels, presets by label, and chains
// that mix the two formats.
TEST(Lv2Plugins, RenderAsTheirVst2TwinsDo) {
    TempFolder folder;
    // Two channels of different noise (seeds 1 and 2), 30000 frames at 44.1 kHz.
    writeAudio(folder.path("in.wav"), {noise(30000, 1), noise(30000, 2)}, 44100);
    struct Case {
        std::vector<std::string> vst2;
        std::vector<std::string> lv2;
        std::vector<std::string> options;
    };
    const std::string kerbo = effectPath("Ketterhollow Kerbo"), quorim = effectPath("Ketterhollow Quorim");
    // Each case exercises one way of giving values: a figure with a unit, a scale-point label, a
    // percentage, a preset chosen by label followed by settings, and mixed chains. In the chains,
    // "2:" addresses the chain's second plug-in.
    const std::vector<Case> cases = {
        {{kerbo}, {bundlePath("ketterhollow-kerbo")}, {"--param", "Input Gain=6dB"}},
        {{quorim}, {bundlePath("ketterhollow-quorim")}, {"--param", "Model=Catacombs", "--param", "Depth=70%"}},
        {{effectPath("UNDULIX")},
         {bundlePath("undulix")},
         {"--preset", "Tremolo (frequency)", "--param", "Trem/Pan=Auto-Pan", "--param", "Depth=35%"}},
        {{quorim, kerbo}, {bundlePath("ketterhollow-quorim"), kerbo}, {"--param", "2:Input Gain=3dB"}},
        {{quorim, kerbo}, {quorim, bundlePath("ketterhollow-kerbo")}, {"--param", "2:Input Gain=3dB"}},
    };
    for (const auto& [vst2, lv2, options] : cases) {
        SCOPED_TRACE(lv2[0]);
        // renders[0] is the VST 2 form and renders[1] the LV2 form, made with the same options.
        Audio renders[2];
        for (int which = 0; which < 2; ++which) {
            std::vector<std::string> arguments = {"render"};
            // Chain members are passed in order, ahead of the input and output files.
            for (const auto& plugin : which == 0 ? vst2 : lv2) arguments.push_back(plugin);
            arguments.insert(arguments.end(), {folder.path("in.wav"), folder.path("out.wav"), "--block", "300"});
            arguments.insert(arguments.end(), options.begin(), options.end());
            // No LV2_PATH is needed, since every plug-in here is named by path.
            const Outcome run = runPlughost(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
            // Both runs write the same out.wav, so each render is read before the next run
            // overwrites it.
            renders[which] = readAudio(folder.path("out.wav"));
        }
        ASSERT_EQ(renders[0].channels.size(), renders[1].channels.size());
        // Samples must be exactly equal, not merely close.
        for (std::size_t channel = 0; channel < renders[0].channels.size(); ++channel)
            EXPECT_EQ(renders[0].channels[channel], renders[1].channels[channel]) << "channel " << channel;
    }
}

// The VST 2 interface's own checks are not run; LV2's are, and the
// processing checks run as for VST 2.
TEST(Lv2Plugins, ValidateRunsLv2ChecksAndTheSharedOnes) {
    const Outcome run =
        runPlughost({"validate", "urn:plughost-test:latency", "--strictness", "5", "--json"}, kOnTestPath);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const auto report = nlohmann::json::parse(run.out);
    std::map<std::string, std::string> results;
    // Maps each check's name to its result; a name that occurs twice keeps its last result.
    for (const auto& check : report[0]["checks"]) results[check["name"]] = check["result"];
    EXPECT_EQ(results["entry point"], "pass");
    EXPECT_EQ(results["latency port"], "pass");
    EXPECT_EQ(results["features"], "pass");
    EXPECT_EQ(results["process calls"], "pass");
    // The VST 2 opcode sweep must not appear at all for an LV2 plug-in.
    EXPECT_EQ(results.count("opcodes 0-80"), 0u);

    // The missing feature makes validation exit with status 1 and is reported on stdout as a
    // failed loading check.
    const Outcome refused = runPlughost({"validate", "urn:plughost-test:needs-feature"}, kOnTestPath);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.out.find("FAIL  loading    entry point      requires the feature urn:plughost-test:no-such-feature"),
        std::string::npos)
        << refused.out;
}

// An LV2 plug-in's X11 UI opens in the same window as a VST 2 editor:
// UNDULIX's shows what its VST 2 editor shows, after values set from the
// command line and presses that reach the ports.
TEST(Lv2Plugins, ScreenshotOfTheUiIsTheVst2EditorsPicture) {
    // Both runs need an X server; without Xvfb installed the test is skipped.
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
    TempFolder folder;
    // DISPLAY is set empty, so the runs cannot use the display of the session running the tests.
    const RunOptions privateDisplay{{{"DISPLAY", ""}}, false};
    // First with default values, then after two settings and a click at 118,112 in the window.
    for (const auto& settings : std::vector<std::vector<std::string>>{
             {},
             {"--param", "Depth=40%", "--param", "Trem/Pan=Auto-Pan", "--click", "118,112"},
         }) {
        std::string pictures[2];
        for (int which = 0; which < 2; ++which) {
            const std::string out = folder.path(which == 0 ? "vst2.png" : "lv2.png");
            std::vector<std::string> arguments = {
                "screenshot", which == 0 ? effectPath("UNDULIX") : bundlePath("undulix"), out, "--size"};
            arguments.insert(arguments.end(), settings.begin(), settings.end());
            const Outcome run = runPlughost(arguments, privateDisplay);
            ASSERT_EQ(run.status, 0) << run.err;
            // The first stdout line is the window size printed for --size, which must be the same
            // for both forms.
            EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "300 x 262");
            // The PNG files are compared byte for byte.
            pictures[which] = readText(out);
        }
        // Without this, two failed reads giving empty strings would compare equal.
        EXPECT_FALSE(pictures[0].empty());
        // EXPECT_TRUE on == prints only the message on a mismatch, instead of both files' bytes.
        EXPECT_TRUE(pictures[0] == pictures[1]) << "the LV2 UI's picture differs from the VST 2 editor's";
    }
}

// The same render three ways where Debian's LV2 tools can run it: lv2file
// (blocks of 512, as plughost's default) and lv2apply (a frame at a time, so
// against plughost --block 1) give plughost's samples.
TEST(Lv2Plugins, RenderAsDebiansLv2ToolsDo) {
#ifdef PLUGHOST_FOREIGN_BUNDLES
    GTEST_SKIP() << "the bundles are built for another processor than this machine's LV2 tools";
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Debian's LV2 tools cannot load bundles built with a sanitizer";
#endif
    const bool lv2file = std::system("command -v lv2file >/dev/null 2>&1") == 0;
    const bool lv2apply = std::system("command -v lv2apply >/dev/null 2>&1") == 0;
    if (!lv2file && !lv2apply) GTEST_SKIP() << "neither lv2file nor lv2apply is installed";
    TempFolder folder;
    const std::string in = folder.path("in.wav");
    // Stereo noise with its own seeds, 20000 frames at 44.1 kHz.
    writeAudio(in, {noise(20000, 7), noise(20000, 8)}, 44100);
    struct Case {
        std::string uri;
        std::vector<std::pair<std::string, std::string>> ports;
        // UNDULIX requires urid:map (see the info test), so it is not run through lv2apply.
        bool needsFeatures;  // lv2apply gives none
    };
    const std::vector<Case> cases = {
        {"urn:ketterhollow:lv2:ketterhollow-kerbo", {{"input_gain", "6"}, {"limit", "-3"}}, false},
        {"urn:ketterhollow:lv2:ketterhollow-quorim", {{"model", "3"}, {"dry_level", "-6"}}, false},
        {"urn:ketterhollow:lv2:undulix", {{"osc_wave", "3"}, {"depth", "60"}}, true},
    };
    // Shell prefix that points the tools at this build's bundles.
    const std::string lv2Path = "LV2_PATH='" + std::string(SUITE_LV2_DIR) + "' ";
    for (const auto& [uri, ports, needsFeatures] : cases) {
        SCOPED_TRACE(uri);
        for (const bool frameAtATime : {false, true}) {
            // lv2apply runs only if installed and only for plug-ins that need no feature; lv2file
            // runs only if installed.
            if (frameAtATime ? (!lv2apply || needsFeatures) : !lv2file) continue;
            // The tools play no silence before the file, so neither does plughost.
            std::vector<std::string> arguments = {
                "render", uri, in, folder.path("plughost.wav"), "--block", frameAtATime ? "1" : "512", "--no-preroll"};
            // lv2file renders in blocks of 512 and is told to ignore clipping.
            std::string tool = lv2Path + (frameAtATime ? "lv2apply" : "lv2file --ignore-clipping -b 512");
            for (const auto& [symbol, value] : ports) {
                arguments.insert(arguments.end(), {"--param", symbol + "=" + value});
                // The two tools set ports with different syntax: input_gain at 6 becomes " -c
                // input_gain 6" for lv2apply and " -p input_gain:6" for lv2file.
                tool += frameAtATime ? " -c " + symbol + " " + value : " -p " + symbol + ":" + value;
            }
            // The tool's output is discarded; only its exit status and the file it writes are
            // checked.
            tool += " -i '" + in + "' -o '" + folder.path("tool.wav") + "' " + uri + " >/dev/null 2>&1";
            const Outcome run = runPlughost(arguments, {{{"LV2_PATH", SUITE_LV2_DIR}}});
            ASSERT_EQ(run.status, 0) << run.err;
            ASSERT_EQ(std::system(tool.c_str()), 0) << tool;
            const Audio ours = readAudio(folder.path("plughost.wav")), theirs = readAudio(folder.path("tool.wav"));
            // Compares every channel's samples exactly; EXPECT_TRUE avoids printing both files on
            // a mismatch.
            EXPECT_TRUE(ours.channels == theirs.channels) << (frameAtATime ? "lv2apply" : "lv2file");
        }
    }
}

}  // namespace
}  // namespace plughost::testing
