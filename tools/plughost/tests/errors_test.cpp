// Every way a command can fail: one line on stderr naming what is at fault,
// exit status 2 for a wrong command line and 1 for anything else, and no
// output file (nor any temporary one) left behind.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

// Runs the plughost binary through commands that must fail and checks how each one fails. The
// Errors suite writes its input files into a fresh TempFolder, expands the placeholders in each
// ErrorCase through substitute, runs plughost and compares the result with the case: the exit
// status, one stderr line that starts with "plughost: " and holds the expected text, empty stdout,
// and a folder listing that matches the one taken before the run. The other tests check an
// existing output that survives a failed render, full disks built from SmallDisk tmpfs mounts
// inside a private mount namespace, plug-ins that crash, hang or exit, how output paths are
// handled, and SIGHUP.
struct ErrorCase {
    // Gives the test instance its name and is what PrintTo shows, so it must be a valid gtest name
    // with no spaces.
    const char* what;
    // Every placeholder in substitute's table is expanded, not only these three.
    std::vector<std::string> arguments;  // {IN} {OUT} {DIR} are replaced
    // Expected exit status: 2 for a wrong command line and 1 for any other failure, following this
    // field and not the heading a case sits under.
    int status;
    // This also goes through substitute before the search, so it can hold placeholders such as
    // {DIR}.
    const char* message;  // part of the one line on stderr
};

// gtest calls this to print the parameter in failure messages, so a case shows its name rather
// than a dump of its bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.what; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// Replaces every occurrence of each placeholder, going through the table in order;
// "{DIR}/none.wav" becomes folder.root() + "/none.wav". Each search starts again at the beginning
// of the text, so a value must not contain its own placeholder.
std::string substitute(std::string text, const TempFolder& folder) {
    // The folder entries point at files the test body writes; the plug-in entries come from the
    // shared helpers.
    const std::pair<const char*, std::string> names[] = {
        {"{IN}", folder.path("in.wav")},
        {"{NAN}", folder.path("nan.wav")},
        {"{OUT}", folder.path("out.wav")},
        {"{DIR}", folder.root()},
        {"{TEXT}", folder.path("text.wav")},
        {"{NOTSO}", folder.path("fake.so")},
        {"{NULO}", nuloPath()},
        {"{PROBE}", probePath()},
        {"{NULL}", brokenPath("Broken null")},
        {"{NOENTRY}", brokenPath("Broken no entry")},
        {"{NOOUT}", brokenPath("Broken no outputs")},
        {"{MIDI}", folder.path("bad.mid")},
        {"{SPLITTER}", routingPath("splitter")},
        {"{STEREO}", routingPath("stereo")},
        {"{INSTRUMENT}", instrumentPath()},
    };
    for (const auto& [name, value] : names)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, std::string(name).size(), value);
    return text;
}

TEST_P(Errors, OneLineNonZeroExitAndNoOutputFile) {
    const ErrorCase& c = GetParam();
    TempFolder folder;
    // Two channels of 4000 frames at 0.25. nan.wav is the same audio with a NaN at frame 3000 in
    // both channels, which PluginWritesNaN expects to be reported.
    std::vector<float> samples(4000, 0.25f);
    writeAudio(folder.path("in.wav"), {samples, samples}, 44100);
    samples[3000] = std::numeric_limits<float>::quiet_NaN();
    writeAudio(folder.path("nan.wav"), {samples, samples}, 44100);
    writeText(folder.path("text.wav"), "this is not audio\n");
    writeText(folder.path("fake.so"), "this is not a library\n");
    // A track that claims eight bytes and holds three.
    writeText(folder.path("bad.mid"), std::string("MThd\0\0\0\6\0\1\0\1\0\140MTrk\0\0\0\10\0\220\100", 25));
    // Taken before the run, so any output or temporary file the failing command creates shows up
    // as a difference.
    const auto before = folder.entries();

    std::vector<std::string> arguments;
    for (const auto& argument : c.arguments) arguments.push_back(substitute(argument, folder));
    // The comparison uses the substituted arguments, so only the cases that actually use Nulo are
    // skipped when it is not built.
    if (std::find(arguments.begin(), arguments.end(), nuloPath()) != arguments.end() && !haveNulo())
        GTEST_SKIP() << "Nulo is not built";
    // Name lookups search only the probe's folder, whatever this machine has installed.
    const Outcome run = runPlughost(arguments, {{{"VST_PATH", PLUGHOST_PROBE_DIR}, {"HOME", folder.root()}}});

    EXPECT_EQ(run.status, c.status) << run.err;
    const auto lines = run.errLines();
    // ASSERT rather than EXPECT, so that lines[0] below always exists.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    // rfind at position 0 only matches at the start, so this checks the prefix.
    EXPECT_EQ(lines[0].rfind("plughost: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(substitute(c.message, folder)), std::string::npos) << lines[0];
    EXPECT_EQ(run.out, "");
    // The order of entries is not fixed, so both lists are sorted and compared as sets of names.
    auto after = folder.entries();
    std::sort(after.begin(), after.end());
    auto expected = before;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << "files left behind";
}

// Boundary values sit just outside what is accepted: block 0 and 8193, a tail of 1:00:01 (3601 s,
// past 3600), a preroll of 61 s. In ChainHasNoSuchPlugin, PROBE plus STEREO make 2 plug-ins, so
// index 3 is out of range. OutputIsTheInput writes the input's path with "./" in it, so a plain
// string comparison with the input path would not match.
const ErrorCase kErrorCases[] = {
    // The command line itself
    {"NoCommand", {}, 2, "no command given"},
    {"UnknownCommand", {"play"}, 2, "play"},
    {"MissingArguments", {"render", "{PROBE}", "{IN}"}, 2, "OUT"},
    {"UnknownOption", {"render", "{PROBE}", "{IN}", "{OUT}", "--volume", "3"}, 2, "--volume"},
    {"BlockTooSmall", {"render", "{PROBE}", "{IN}", "{OUT}", "--block", "0"}, 2, "--block"},
    {"BlockTooLarge", {"render", "{PROBE}", "{IN}", "{OUT}", "--block", "8193"}, 2, "--block"},
    {"BlockNotANumber", {"render", "{PROBE}", "{IN}", "{OUT}", "--block", "big"}, 2, "--block"},
    {"RateZero", {"render", "{PROBE}", "{IN}", "{OUT}", "--rate", "0"}, 2, "--rate"},
    {"ParamWithoutValue", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level"}, 2, "NAME=VALUE"},
    {"AutomationWithoutTime", {"render", "{PROBE}", "{IN}", "{OUT}", "--automate", "Level=0.5"}, 2, "NAME@TIME"},
    {"AutomationBadTime", {"render", "{PROBE}", "{IN}", "{OUT}", "--automate", "Level@soon=0.5"}, 2, "'soon'"},
    {"UnknownExtension", {"render", "{PROBE}", "{IN}", "{DIR}/out.mp3"}, 2, "out.mp3"},
    {"FloatFlac", {"render", "{PROBE}", "{IN}", "{DIR}/out.flac", "--format", "float"}, 2, "FLAC"},
    {"UnknownFormat", {"render", "{PROBE}", "{IN}", "{OUT}", "--format", "32"}, 2, "--format"},
    {"BadTail", {"render", "{PROBE}", "{IN}", "{OUT}", "--tail", "forever"}, 2, "--tail"},
    {"TailPastAnHour", {"render", "{PROBE}", "{IN}", "{OUT}", "--tail", "1:00:01"}, 2, "longer than 3600 s"},
    {"PrerollPastAMinute", {"render", "{PROBE}", "{IN}", "{OUT}", "--preroll", "61"}, 2, "--preroll is at most 60 s"},
    {"BadGain", {"render", "{PROBE}", "{IN}", "{OUT}", "--gain", "loud"}, 2, "--gain 'loud'"},
    {"BadTempo", {"render", "{PROBE}", "{IN}", "{OUT}", "--tempo", "-5"}, 2, "--tempo"},
    {"BadTimeSignature", {"render", "{PROBE}", "{IN}", "{OUT}", "--time-signature", "4/3"}, 2, "--time-signature"},
    {"ControllerAbove127", {"render", "{PROBE}", "{IN}", "{OUT}", "--cc", "0:128=1"}, 2, "--cc"},
    {"MalformedControlChange", {"render", "{PROBE}", "{IN}", "{OUT}", "--cc", "7=100"}, 2, "TIME:CONTROLLER=VALUE"},
    {"ProgramChangeAbove127", {"render", "{PROBE}", "{IN}", "{OUT}", "--program-change", "1s:300"}, 2, "0 to 127"},
    {"ChainHasNoSuchPlugin",
     {"render", "{PROBE}", "{STEREO}", "{IN}", "{OUT}", "--param", "3:Level=0.5"},
     2,
     "--param '3:Level=0.5' is for plug-in 3, and the render has 2 plug-ins"},
    {"PresetForNoSuchPlugin", {"render", "{PROBE}", "{IN}", "{OUT}", "--preset", "2:{DIR}/p.preset"}, 2, "plug-in 2"},
    {"ProgramTwice", {"render", "{PROBE}", "{IN}", "{OUT}", "--program", "1", "--program", "1:2"}, 2, "twice"},
    {"NoInputNoLength", {"render", "{INSTRUMENT}", "{OUT}"}, 2, "needs --length"},
    {"BadLength", {"render", "{INSTRUMENT}", "{OUT}", "--length", "long"}, 2, "--length"},
    {"ChannelsWithoutAnInputFile", {"render", "{INSTRUMENT}", "{OUT}", "--length", "1s", "--channels", "1"}, 2, "none"},
    {"LengthWithAnInputFile", {"render", "{PROBE}", "{IN}", "{OUT}", "--length", "1s"}, 2, "is no plug-in"},
    // Files and plug-ins
    {"ValueAboveOne", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level=1.5"}, 1, "add the unit: 1.5dB"},
    {"ValueBelowZero", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level=-0.1"}, 1, "outside 0..1"},
    {"MissingInput", {"render", "{PROBE}", "{DIR}/none.wav", "{OUT}"}, 1, "{DIR}/none.wav"},
    {"UnreadableInput", {"render", "{PROBE}", "{TEXT}", "{OUT}"}, 1, "{TEXT}"},
    {"MissingPluginFile", {"render", "{DIR}/none.so", "{IN}", "{OUT}"}, 1, "{DIR}/none.so"},
    {"LibraryDoesNotLoad", {"render", "{NOTSO}", "{IN}", "{OUT}"}, 1, "cannot load plug-in"},
    {"NoEntryPoint", {"render", "{NOENTRY}", "{IN}", "{OUT}"}, 1, "no entry point"},
    {"EntryReturnsNull", {"render", "{NULL}", "{IN}", "{OUT}"}, 1, "returned null"},
    {"NoOutputs", {"render", "{NOOUT}", "{IN}", "{OUT}"}, 1, "0 outputs"},
    {"UnknownPluginName", {"render", "No Such Plugin", "{IN}", "{OUT}"}, 1, "'No Such Plugin'"},
    {"UnknownParameter", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Volume=0.5"}, 1, "'Volume'"},
    {"ParameterIndexOutOfRange", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "3=0.5"}, 1, "no parameter 3"},
    {"UnknownDisplayText",
     {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Mode=Loud"},
     1,
     "no value of parameter 'Mode' shows 'Loud' (it shows: Soft, Squash, Grand Ha)"},
    {"AmbiguousDisplayText", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Mode=s"}, 1, "any of Soft, Squash"},
    {"WrongUnit", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level=3Hz"}, 1, "'Hz'"},
    {"UnknownAutomatedParameter", {"render", "{PROBE}", "{IN}", "{OUT}", "--automate", "Pan@0=0.5"}, 1, "'Pan'"},
    {"ProgramOutOfRange", {"render", "{PROBE}", "{IN}", "{OUT}", "--program", "3"}, 1, "no program 3"},
    {"EffectWithoutInput", {"render", "{PROBE}", "{IN}", "--length", "1s"}, 2, "takes audio input"},
    {"ChainOutputsExceedInputs", {"render", "{SPLITTER}", "{STEREO}", "{IN}", "{OUT}"}, 1, "--channels 2:mix"},
    {"MissingMidiFile", {"render", "{PROBE}", "{IN}", "{OUT}", "--midi-file", "{DIR}/none.mid"}, 1, "none.mid"},
    {"BrokenMidiFile", {"render", "{PROBE}", "{IN}", "{OUT}", "--midi-file", "{MIDI}"}, 1, "bad.mid"},
    {"OutputFolderMissing", {"render", "{PROBE}", "{IN}", "{DIR}/none/out.wav"}, 1, "does not exist"},
    {"OutputIsTheInput", {"render", "{PROBE}", "{IN}", "{DIR}/./in.wav"}, 1, "is the input file"},
    {"MidiFileIsAFolder", {"render", "{PROBE}", "{IN}", "{OUT}", "--midi-file", "{DIR}"}, 1, "is a folder"},
    {"EmptyFormat", {"render", "{PROBE}", "{IN}", "{OUT}", "--format", ""}, 2, "--format"},
    {"PluginWritesNaN", {"render", "{NULO}", "{NAN}", "{OUT}"}, 1, "NaN) at frame 3000"},
    {"InfoOfMissingPlugin", {"info", "{DIR}/none.so"}, 1, "{DIR}/none.so"},
    {"InfoOfNullEntry", {"info", "{NULL}"}, 1, "returned null"},
    {"BenchBadSeconds", {"bench", "{PROBE}", "--seconds", "0"}, 2, "--seconds"},
    {"ListBadTimeout", {"list", "{DIR}", "--timeout", "0"}, 2, "--timeout"},
    {"ListMissingFolder", {"list", "{DIR}/none"}, 1, "'{DIR}/none' does not exist"},
    {"ValidateUnknownCheck", {"validate", "{PROBE}", "--only", "speed"}, 2, "checks: entry point, version 0 host"},
};

// The name generator takes what as the instance name.
INSTANTIATE_TEST_SUITE_P(Plughost, Errors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.what); });

// Mode=Loud passes parsing and fails later with status 1. The old content must survive, and the
// two entries are in.wav and out.wav, with no temporary left beside them.
TEST(ErrorsOnExistingOutput, AFailedRenderKeepsTheOldFile) {
    TempFolder folder;
    writeAudio(folder.path("in.wav"), {std::vector<float>(100, 0.0f), std::vector<float>(100, 0.0f)}, 44100);
    writeText(folder.path("out.wav"), "precious");
    const Outcome run =
        runPlughost({"render", probePath(), folder.path("in.wav"), folder.path("out.wav"), "--param", "Mode=Loud"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readText(folder.path("out.wav")), "precious");
    EXPECT_EQ(folder.entries().size(), 2u);
}

// A small file system on a folder, gone with the object.
class SmallDisk {
public:
    SmallDisk(const std::string& folder, uintmax_t bytes) : folder(folder) {
        const std::string options = "size=" + std::to_string(bytes);
        mounted = mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH unmounts even while the mount is busy; whatever the tmpfs held is gone with
        // it.
        if (mounted) umount2(folder.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted = false;

private:
    std::string folder;
};

// A disk that fills up while the samples are written, or only while the file
// is closed (FLAC and Ogg Vorbis write their last pages then): one line that
// says so, status 1 and nothing left behind, in every format. The small disks
// are mounted in a mount namespace of this test's own.
TEST(ErrorsOnFullDisk, NoSpaceLeftInEveryFormat) {
    // The new mount namespace plus a recursive MS_PRIVATE on / keep the tmpfs mounts below from
    // propagating outside this process. The test skips when either step is refused.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace here: " << std::strerror(errno);
    namespace fs = std::filesystem;
    TempFolder folder;
    // 2 s of stereo noise at 44100 Hz, so the compressed formats cannot shrink the file much
    // either.
    std::vector<std::vector<float>> noise(2, std::vector<float>(88200));
    uint32_t state = 1;
    for (auto& channel : noise)
        for (float& sample : channel) {
            // A linear congruential generator that works mod 2^32 through uint32_t wraparound,
            // starting from state 1, so the noise is the same on every run.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 give [0, 1); subtracting 0.5 moves that to [-0.5,
            // 0.5). For example, state 0x80000000 gives 8388608 / 16777216 = 0.5, and so a sample
            // of 0.
            sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
        }
    writeAudio(folder.path("in.wav"), noise, 44100);
    const std::string diskFolder = folder.path("disk");
    fs::create_directory(diskFolder);
    for (const std::string extension : {"wav", "aiff", "flac", "ogg"}) {
        const std::string name = "out." + extension;
        // Each format is first rendered where there is room, to learn how large its file is.
        const Outcome roomy = runPlughost({"render", probePath(), folder.path("in.wav"), folder.path(name), "--quiet"});
        ASSERT_EQ(roomy.status, 0) << roomy.err;
        const uintmax_t fileBytes = fs::file_size(folder.path(name));
        // Whole pages just short of the file, and far too small.
        for (const uintmax_t diskBytes : {(fileBytes - 1) / 4096 * 4096, uintmax_t{16384}}) {
            // A fresh tmpfs for each size, so each render starts on an empty disk, and the disk is
            // unmounted at the end of the iteration.
            SmallDisk disk(diskFolder, diskBytes);
            if (!disk.mounted) GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
            const Outcome run = runPlughost({"render", probePath(), folder.path("in.wav"), diskFolder + "/" + name});
            EXPECT_EQ(run.status, 1) << name << " on " << diskBytes << " bytes";
            ASSERT_EQ(run.errLines().size(), 1u) << run.err;
            EXPECT_NE(run.err.find("no space left on the device"), std::string::npos) << run.err;
            // is_empty is only true if neither the output nor any temporary remains.
            EXPECT_TRUE(fs::is_empty(diskFolder)) << name << " on " << diskBytes << " bytes: files left behind";
        }
    }
}

// A plug-in that crashes, hangs or ends the process, while loading or while
// rendering: one line naming what happened, a non-zero status, and no output
// file nor temporary left behind.
TEST(Containment, MisbehavingPluginsEndCommandsWithOneLine) {
    struct Case {
        std::vector<std::string> arguments;  // {IN} {OUT} replaced
        const char* message;
    };
    // The trailing space is there because each file name starts with "Faulty ".
    const std::string faulty = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty ";
    const Case cases[] = {
        {{"info", brokenPath("Broken crash")}, "crashed while loading (signal 6"},
        {{"bench", brokenPath("Broken crash"), "--seconds", "0.1"}, "crashed while loading"},
        {{"render", brokenPath("Broken crash"), "{IN}", "{OUT}"}, "crashed while loading"},
        {{"info", brokenPath("Broken exit")}, "ended its process while loading (exit status 0)"},
        {{"render", brokenPath("Broken hang"), "{IN}", "{OUT}"}, "did not finish loading within 10 s"},
        {{"render", faulty + "exit.so", "{IN}", "{OUT}"}, "a plug-in ended the process before plughost was done"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        writeAudio(folder.path("in.wav"), {std::vector<float>(44100, 0.25f), std::vector<float>(44100, 0.25f)}, 44100);
        std::vector<std::string> arguments;
        // Taken by value so it can be rewritten. Here only whole arguments that equal a
        // placeholder are replaced, unlike substitute.
        for (std::string argument : c.arguments) {
            if (argument == "{IN}") argument = folder.path("in.wav");
            if (argument == "{OUT}") argument = folder.path("out.wav");
            arguments.push_back(argument);
        }
        const Outcome run = runPlughost(arguments);
        // In every case, arguments[1] is the plug-in path.
        EXPECT_EQ(run.status, 1) << c.arguments[1] << ": " << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Only in.wav may remain.
        EXPECT_EQ(folder.entries().size(), 1u) << c.arguments[0] << " " << c.arguments[1];
    }
}

// A plug-in that loads and then crashes while rendering, alone or in a
// chain: one line naming it, the rate, block and frame of the block it
// crashed in and the signal; status 1; neither the output nor its temporary
// file left behind. The fault strikes only at 192 kHz, in the third block
// (frame 1024 in blocks of 512 without a pre-roll).
TEST(Containment, CrashWhileRenderingIsOneLineAndLeavesNothing) {
    const std::string crashing = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty rate_crash.so";
    const std::string sound = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty none.so";
    struct Case {
        std::vector<std::string> plugins;
        const char* message;
    };
    const Case cases[] = {
        {{crashing},
         "plug-in 'Faulty rate_crash' crashed while processing at 192000 Hz in blocks of 512, at frame 1024 "
         "(signal 6"},
        {{sound, crashing}, "plug-in 2 of 2, 'Faulty rate_crash', crashed while processing at 192000 Hz"},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        // 8192 frames at 192000 Hz in blocks of 512 make 16 blocks, starting at frames 0, 512 and
        // 1024; the third starts at 1024, as the expected message says.
        writeAudio(folder.path("in.wav"), {std::vector<float>(8192, 0.25f), std::vector<float>(8192, 0.25f)}, 192000);
        std::vector<std::string> arguments = {"render"};
        arguments.insert(arguments.end(), c.plugins.begin(), c.plugins.end());
        for (const char* argument : {"{IN}", "{OUT}", "--no-preroll", "--block", "512"}) arguments.push_back(argument);
        // std::replace swaps whole elements, so these placeholders must stand alone as arguments.
        std::replace(arguments.begin(), arguments.end(), std::string("{IN}"), folder.path("in.wav"));
        std::replace(arguments.begin(), arguments.end(), std::string("{OUT}"), folder.path("out.wav"));
        const Outcome run = runPlughost(arguments);
        EXPECT_EQ(run.status, 1) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The plug-in count in the message tells which case failed.
        EXPECT_EQ(folder.entries().size(), 1u) << "left behind beside in.wav: " << c.plugins.size();
    }
}

// bench measures each plug-in on its own: one that crashes gets a crashed
// row (and the line on stderr), the next one is still measured.
TEST(Containment, BenchReportsACrashInItsRowAndMeasuresTheOthers) {
    const std::string crashing = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty rate_crash.so";
    const std::string sound = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty none.so";
    const std::vector<std::string> common = {"--rate", "192000", "--seconds", "0.05", "--repeats", "1"};
    // The crashing plug-in is listed first, so rows[0] must be its row.
    std::vector<std::string> arguments = {"bench", crashing, sound};
    arguments.insert(arguments.end(), common.begin(), common.end());
    const Outcome text = runPlughost(arguments);
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_NE(text.err.find("plug-in 'Faulty rate_crash' crashed while processing at 192000 Hz in blocks of 512, "
                            "at frame 1024 (signal 6"),
              std::string::npos)
        << text.err;
    const auto rows = linesStartingWith(text.out, "Faulty");
    ASSERT_EQ(rows.size(), 2u) << text.out;
    EXPECT_NE(rows[0].find("CRASHED"), std::string::npos) << rows[0];
    EXPECT_EQ(rows[1].find("CRASHED"), std::string::npos) << rows[1];
    EXPECT_NE(rows[1].find("x"), std::string::npos) << rows[1];

    // The same run again, with only --json added.
    arguments.push_back("--json");
    const Outcome json = runPlughost(arguments);
    EXPECT_EQ(json.status, 1) << json.err;
    const auto report = nlohmann::json::parse(json.out);
    ASSERT_EQ(report["plugins"].size(), 2u) << json.out;
    // value() falls back to false when the key is absent, so a missing "crashed" key fails the
    // check.
    EXPECT_EQ(report["plugins"][0].value("crashed", false), true) << json.out;
    // The 0.0 fallback makes a missing measurement fail the greater-than check.
    EXPECT_GT(report["plugins"][1]["noise"].value("timesRealTime", 0.0), 0.0) << json.out;
}

// A plug-in whose effClose never returns is named as hanging while closing,
// not loading, and stopped at the time limit: once by list (which loads and
// closes each plug-in), once by validate, whose whole run stays within about
// one limit (its cost measurement does not wait for the close).
TEST(Containment, HangWhileClosingIsNamedWithinTheLimit) {
    const std::string hanging = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty close_hang.so";
    TempFolder folder;
    // Copied into a folder of its own, so list finds only this plug-in.
    std::filesystem::copy_file(hanging, folder.path("Faulty close_hang.so"));
    const Outcome list = runPlughost({"list", folder.path(""), "--timeout", "1"});
    EXPECT_NE(list.out.find("did not finish closing within 1 s (hangs; stopped)"), std::string::npos) << list.out;

    constexpr double kLimit = 3.0;
    const auto start = std::chrono::steady_clock::now();
    const Outcome validate =
        runPlughost({"validate", hanging, "--only", "entry point", "--seconds", std::to_string(kLimit), "--json"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(validate.status, 1) << validate.err;
    EXPECT_NE(validate.out.find("closing the instance"), std::string::npos) << validate.out;
    EXPECT_NE(validate.out.find("hangs: stopped after 3 s"), std::string::npos) << validate.out;
    // 3 s × 1.7 = 5.1 s, less than the two limits that would pass if the cost measurement also
    // waited for the close.
    EXPECT_LT(seconds, kLimit * 1.7) << "twice the limit, once for measuring the cost";
}

// Where the output goes: a read-only file or a device is refused; a symbolic
// link is followed, so the file it points to is replaced and the link kept;
// what a killed render of the same output left behind is removed.
TEST(OutputFiles, ReadOnlyLinksAndLeftovers) {
    namespace fs = std::filesystem;
    TempFolder folder;
    writeAudio(folder.path("in.wav"), {std::vector<float>(1000, 0.25f), std::vector<float>(1000, 0.25f)}, 44100);
    writeText(folder.path("locked.wav"), "precious");
    // Only read permissions are left, so the file has no write bit for anyone.
    fs::permissions(folder.path("locked.wav"), fs::perms::owner_read | fs::perms::group_read);
    const Outcome locked = runPlughost({"render", probePath(), folder.path("in.wav"), folder.path("locked.wav")});
    EXPECT_EQ(locked.status, 1);
    EXPECT_NE(locked.err.find("is read-only"), std::string::npos) << locked.err;
    EXPECT_EQ(readText(folder.path("locked.wav")), "precious");

    // A device, here through a link with an audio file's name.
    fs::create_symlink("/dev/null", folder.path("null.wav"));
    const Outcome device = runPlughost({"render", probePath(), folder.path("in.wav"), folder.path("null.wav")});
    EXPECT_EQ(device.status, 1);
    EXPECT_NE(device.err.find("is not a regular file"), std::string::npos) << device.err;

    fs::create_directory(folder.path("real"));
    writeText(folder.path("real/target.wav"), "old");
    fs::create_symlink(folder.path("real/target.wav"), folder.path("link.wav"));
    // The leftover sits in real/, the folder of the link's target and not of the link, so
    // leftovers are looked for beside the resolved file.
    writeText(folder.path("real/.target.wav.partial-Ab12Cd"), "left by a killed render");
    const Outcome linked = runPlughost({"render", probePath(), folder.path("in.wav"), folder.path("link.wav")});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(fs::is_symlink(folder.path("link.wav")));
    // At least the input's 1000 frames reached the file the link points to.
    EXPECT_GE(readAudio(folder.path("real/target.wav")).frames(), 1000u);
    EXPECT_FALSE(fs::exists(folder.path("real/.target.wav.partial-Ab12Cd")));
}

// A hang-up mid-render ends it without leftovers, unless the hang-up was
// ignored when plughost started (nohup): then the render goes on.
TEST(Containment, HangUpEndsARenderUnlessIgnoredAtStart) {
    const std::string plugin = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty hangup.so";
    for (bool ignored : {false, true}) {
        TempFolder folder;
        writeAudio(folder.path("in.wav"), {std::vector<float>(44100, 0.25f), std::vector<float>(44100, 0.25f)}, 44100);
        RunOptions options;
        // SIGHUP starts out ignored in plughost's process, as nohup would leave it.
        if (ignored) options.ignoredSignals = {SIGHUP};
        const Outcome run = runPlughost({"render", plugin, folder.path("in.wav"), folder.path("out.wav")}, options);
        // 128 + SIGHUP is the status used when a process is ended by that signal.
        EXPECT_EQ(run.status, ignored ? 0 : 128 + SIGHUP) << run.err;
        // When SIGHUP is ignored the render finishes, so in.wav and out.wav remain; otherwise only
        // in.wav does.
        EXPECT_EQ(folder.entries().size(), ignored ? 2u : 1u) << ignored;
    }
}

}  // namespace
}  // namespace plughost::testing
