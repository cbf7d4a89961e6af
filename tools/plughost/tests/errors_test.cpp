// Every way a command can fail: one line on stderr naming what is at fault,
// exit status 2 for a wrong command line and 1 for anything else, and no
// output file (nor any temporary one) left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

struct ErrorCase {
    const char* what;
    std::vector<std::string> arguments;  // {IN} {OUT} {DIR} are replaced
    int status;
    const char* message;  // part of the one line on stderr
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.what; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

std::string substitute(std::string text, const TempFolder& folder) {
    const std::pair<const char*, std::string> names[] = {
        {"{IN}", folder.path("in.wav")},   {"{NAN}", folder.path("nan.wav")},  {"{OUT}", folder.path("out.wav")},
        {"{DIR}", folder.root()},          {"{TEXT}", folder.path("text.wav")}, {"{NOTSO}", folder.path("fake.so")},
        {"{NULO}", nuloPath()},            {"{PROBE}", probePath()},
        {"{NULL}", brokenPath("Broken null")}, {"{NOENTRY}", brokenPath("Broken no entry")},
        {"{NOOUT}", brokenPath("Broken no outputs")}, {"{MIDI}", folder.path("bad.mid")},
    };
    for (const auto& [name, value] : names)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name))
            text.replace(at, std::string(name).size(), value);
    return text;
}

TEST_P(Errors, OneLineNonZeroExitAndNoOutputFile) {
    const ErrorCase& c = GetParam();
    TempFolder folder;
    std::vector<float> samples(4000, 0.25f);
    writeAudio(folder.path("in.wav"), {samples}, 44100);
    samples[3000] = std::numeric_limits<float>::quiet_NaN();
    writeAudio(folder.path("nan.wav"), {samples}, 44100);
    writeText(folder.path("text.wav"), "this is not audio\n");
    writeText(folder.path("fake.so"), "this is not a library\n");
    // A track that claims eight bytes and holds three.
    writeText(folder.path("bad.mid"), std::string("MThd\0\0\0\6\0\1\0\1\0\140MTrk\0\0\0\10\0\220\100", 25));
    const auto before = folder.entries();

    std::vector<std::string> arguments;
    for (const auto& argument : c.arguments) arguments.push_back(substitute(argument, folder));
    if (std::find(arguments.begin(), arguments.end(), nuloPath()) != arguments.end() && !haveNulo())
        GTEST_SKIP() << "Nulo is not built";
    // Name lookups search only the probe's folder, whatever this machine has installed.
    const Outcome run = runPlughost(arguments, {{{"VST_PATH", PLUGHOST_PROBE_DIR}, {"HOME", folder.root()}}});

    EXPECT_EQ(run.status, c.status) << run.err;
    const auto lines = run.errLines();
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("plughost: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(substitute(c.message, folder)), std::string::npos) << lines[0];
    EXPECT_EQ(run.out, "");
    auto after = folder.entries();
    std::sort(after.begin(), after.end());
    auto expected = before;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(after, expected) << "files left behind";
}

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
    {"ValueAboveOne", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level=1.5"}, 2, "outside 0..1"},
    {"ValueBelowZero", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level=-0.1"}, 2, "outside 0..1"},
    {"ParamWithoutValue", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level"}, 2, "NAME=VALUE"},
    {"AutomationWithoutTime", {"render", "{PROBE}", "{IN}", "{OUT}", "--automate", "Level=0.5"}, 2, "NAME@TIME"},
    {"AutomationBadTime", {"render", "{PROBE}", "{IN}", "{OUT}", "--automate", "Level@soon=0.5"}, 2, "'soon'"},
    {"UnknownExtension", {"render", "{PROBE}", "{IN}", "{DIR}/out.mp3"}, 2, "out.mp3"},
    {"FloatFlac", {"render", "{PROBE}", "{IN}", "{DIR}/out.flac", "--format", "float"}, 2, "FLAC"},
    {"UnknownFormat", {"render", "{PROBE}", "{IN}", "{OUT}", "--format", "32"}, 2, "--format"},
    {"BadTail", {"render", "{PROBE}", "{IN}", "{OUT}", "--tail", "forever"}, 2, "--tail"},
    {"BadTempo", {"render", "{PROBE}", "{IN}", "{OUT}", "--tempo", "-5"}, 2, "--tempo"},
    {"BadTimeSignature", {"render", "{PROBE}", "{IN}", "{OUT}", "--time-signature", "4/3"}, 2, "--time-signature"},
    {"ControllerAbove127", {"render", "{PROBE}", "{IN}", "{OUT}", "--cc", "0:128=1"}, 2, "--cc"},
    {"MalformedControlChange", {"render", "{PROBE}", "{IN}", "{OUT}", "--cc", "7=100"}, 2, "TIME:CONTROLLER=VALUE"},
    {"ProgramChangeAbove127", {"render", "{PROBE}", "{IN}", "{OUT}", "--program-change", "1s:300"}, 2, "0 to 127"},
    // Files and plug-ins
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
    {"UnknownDisplayText", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Mode=Loud"}, 1,
     "no value of parameter 'Mode' shows 'Loud' (it shows: Soft, Squash, Grand Ha)"},
    {"AmbiguousDisplayText", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Mode=s"}, 1, "any of Soft, Squash"},
    {"WrongUnit", {"render", "{PROBE}", "{IN}", "{OUT}", "--param", "Level=3Hz"}, 1, "'Hz'"},
    {"UnknownAutomatedParameter", {"render", "{PROBE}", "{IN}", "{OUT}", "--automate", "Pan@0=0.5"}, 1, "'Pan'"},
    {"ProgramOutOfRange", {"render", "{PROBE}", "{IN}", "{OUT}", "--program", "3"}, 1, "no program 3"},
    {"MissingMidiFile", {"render", "{PROBE}", "{IN}", "{OUT}", "--midi-file", "{DIR}/none.mid"}, 1, "none.mid"},
    {"BrokenMidiFile", {"render", "{PROBE}", "{IN}", "{OUT}", "--midi-file", "{MIDI}"}, 1, "bad.mid"},
    {"OutputFolderMissing", {"render", "{PROBE}", "{IN}", "{DIR}/none/out.wav"}, 1, "does not exist"},
    {"PluginWritesNaN", {"render", "{NULO}", "{NAN}", "{OUT}"}, 1, "NaN) at frame 3000"},
    {"InfoOfMissingPlugin", {"info", "{DIR}/none.so"}, 1, "{DIR}/none.so"},
    {"InfoOfNullEntry", {"info", "{NULL}"}, 1, "returned null"},
    {"BenchOfNoOutputs", {"bench", "{NOOUT}", "--seconds", "0.1"}, 1, "0 outputs"},
    {"BenchBadSeconds", {"bench", "{PROBE}", "--seconds", "0"}, 2, "--seconds"},
    {"BenchUnknownParameter", {"bench", "{PROBE}", "--seconds", "0.1", "--param", "Volume=0.5"}, 1, "'Volume'"},
    {"BenchUnknownGlide", {"bench", "{PROBE}", "--seconds", "0.1", "--glide", "Volume"}, 1, "'Volume'"},
    {"BenchParameterOutOfRange", {"bench", "{PROBE}", "--param", "Level=2"}, 2, "Level"},
    {"ListBadTimeout", {"list", "{DIR}", "--timeout", "0"}, 2, "--timeout"},
};

INSTANTIATE_TEST_SUITE_P(Plughost, Errors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(ErrorsOnExistingOutput, AFailedRenderKeepsTheOldFile) {
    TempFolder folder;
    writeAudio(folder.path("in.wav"), {std::vector<float>(100, 0.0f)}, 44100);
    writeText(folder.path("out.wav"), "precious");
    const Outcome run = runPlughost({"render", probePath(), folder.path("in.wav"), folder.path("out.wav"), "--param",
                                 "Mode=Loud"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(readText(folder.path("out.wav")), "precious");
    EXPECT_EQ(folder.entries().size(), 2u);
}

}  // namespace
}  // namespace plughost::testing
