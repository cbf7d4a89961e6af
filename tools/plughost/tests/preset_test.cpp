// Program (.fxp) and bank (.fxb) files end to end: written by info
// --save-preset and read by info and render --preset, for each of our
// plug-ins and the probe that keeps a chunk; files built here byte by byte;
// malformed files, each with its one error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "plughost_testing.h"
#include "preset_bytes.h"

namespace {

using namespace plughost::testing;
namespace fs = std::filesystem;
using nlohmann::json;

// Reads the whole file as raw bytes; a missing file yields an empty string because the failed
// stream supplies no characters.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of this statement, so the bytes are on disk before the
// caller runs plughost; binary mode keeps every byte unchanged.
void writeBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A nonzero exit is recorded as a non-fatal failure and an empty object is returned, so callers'
// lookups fall back to defaults instead of parse throwing on empty output.
json info(const std::string& plugin, std::vector<std::string> options, const RunOptions& run = {}) {
    std::vector<std::string> arguments = {"info", plugin, "--json"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = runPlughost(arguments, run);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.status == 0 ? json::parse(outcome.out) : json::object();
}

// Collects each parameter's "value" in report order; a report without "parameters" gives an empty
// vector.
std::vector<float> valuesOf(const json& report) {
    std::vector<float> values;
    for (const auto& parameter : report.value("parameters", json::array()))
        values.push_back(parameter["value"].get<float>());
    return values;
}

std::string undulixPath() { return std::string(SUITE_PLUGIN_DIR) + "/UNDULIX.so"; }
std::string chunkProbePath() { return std::string(PLUGHOST_CHUNK_DIR) + "/Plughost Chunk Probe.so"; }

// Sorting the directory listing gives a fixed order of plug-ins, so failures repeat the same way
// from run to run.
TEST(Preset, ProgramAndBankFilesRestoreEveryParameterOfEachOfOurPlugins) {
    std::vector<std::string> plugins;
    for (const auto& entry : fs::directory_iterator(SUITE_PLUGIN_DIR))
        if (entry.path().extension() == ".so") plugins.push_back(entry.path().string());
    if (plugins.empty()) GTEST_SKIP() << "no plug-ins built";
    std::sort(plugins.begin(), plugins.end());
    TempFolder folder;
    for (const std::string& plugin : plugins) {
        SCOPED_TRACE(plugin);
        const json defaults = info(plugin, {});
        // Normalised values away from every default; a parameter showing a
        // plain number takes it as such, so the values are compared as set.
        std::vector<std::string> settings;
        // The number after "0." is 137 + (211 * index % 700), always three digits from 137 to 836:
        // index 0 gives 0.137, 1 gives 0.348, 3 gives 0.770, 4 gives 0.281.
        for (int index = 0; index < defaults.value("parameterCount", 0); ++index)
            settings.push_back("--param=" + std::to_string(index) + "=0." + std::to_string(137 + 211 * index % 700));
        for (const std::string file : {"p.fxp", "b.fxb"}) {
            std::vector<std::string> save = settings;
            save.insert(save.end(), {"--save-preset", folder.path(file)});
            const std::vector<float> saved = valuesOf(info(plugin, save));
            // If the plug-in had ignored every --param the saved values would equal the defaults
            // and the reload check below would prove nothing.
            EXPECT_NE(saved, valuesOf(defaults));
            // The reload sets no parameters, so matching values can only come from the file.
            EXPECT_EQ(valuesOf(info(plugin, {"--preset", folder.path(file)})), saved) << file;
        }
    }
}

// A plug-in that reports its parameter at twice the value it was given (0.7
// reads as 1.4): the file holds the nearest storable value, so it loads.
TEST(Preset, AValueReportedOutsideZeroToOneIsStoredAsTheNearestOneThatLoads) {
    const std::string plugin = std::string(PLUGHOST_FAULTY_DIR) + "/Faulty range.so";
    TempFolder folder;
    for (const std::string file : {"p.fxp", "b.fxb"}) {
        // Called for its side effect of writing the file; info() itself fails the test if plughost
        // exits nonzero.
        info(plugin, {"--param=0=0.7", "--save-preset", folder.path(file)});
        const Outcome loaded = runPlughost({"info", plugin, "--json", "--preset", folder.path(file)});
        EXPECT_EQ(loaded.status, 0) << file << ": " << loaded.err;
    }
}

TEST(Preset, HandBuiltProgramAndBankLoadAndAreWrittenBackByteForByte) {
    if (!fs::exists(undulixPath())) GTEST_SKIP() << "UNDULIX is not built";
    TempFolder folder;
    const json plain = info(undulixPath(), {});
    // The reported four-character ID is packed big-endian, the way the file header stores it.
    const uint32_t id = fourCC(plain["uniqueId"].get<std::string>().c_str());
    const uint32_t version = plain["version"].get<uint32_t>();

    // Every value is an exact binary fraction, so the comparisons after the round trip can use
    // plain equality.
    const std::vector<float> handValues = {0.25f, 0.5f, 0.75f, 0.125f, 0.375f, 0.625f, 1.0f, 0.0f};
    // Eight values as the count, a 28-byte name and eight big-endian floats: 60 bytes of body, 80
    // after the size field, 88 in the file.
    const std::string program = record("FxCk", 1, id, version, 8, programBody("Hand Made", handValues));
    writeBytes(folder.path("hand.fxp"), program);
    const json loaded =
        info(undulixPath(), {"--preset", folder.path("hand.fxp"), "--save-preset", folder.path("out.fxp")});
    EXPECT_EQ(valuesOf(loaded), handValues);
    EXPECT_EQ(loaded["programs"][0]["name"], "Hand Made");
    EXPECT_EQ(readBytes(folder.path("out.fxp")), program);

    // Two programs of their own, the second current.
    const std::vector<std::vector<float>> bankValues = {{0.125f, 0.25f, 0.5f, 0.0f, 0.75f, 0.5f, 1.0f, 0.0f},
                                                        {0.875f, 0.5f, 1.0f, 0.25f, 0.5f, 0.25f, 0.0f, 1.0f}};
    FileBytes body;
    // Current program 1, the second, followed by 124 zero bytes to fill the bank's 128 reserved
    // bytes.
    body.u32(1).raw(std::string(124, '\0'));
    body.raw(record("FxCk", 1, id, version, 8, programBody("Slow Wobble", bankValues[0])));
    body.raw(record("FxCk", 1, id, version, 8, programBody("Wide Pan", bankValues[1])));
    // Format version 2, so the current-program field at the start of the reserved bytes is read.
    const std::string bank = record("FxBk", 2, id, version, 2, body.bytes);
    writeBytes(folder.path("hand.fxb"), bank);
    const json fromBank =
        info(undulixPath(), {"--preset", folder.path("hand.fxb"), "--save-preset", folder.path("out.fxb")});
    EXPECT_EQ(fromBank["programs"][0]["name"], "Slow Wobble");
    EXPECT_EQ(fromBank["programs"][1]["name"], "Wide Pan");
    EXPECT_EQ(fromBank["programs"][1]["current"], true);
    // The reported values are those of the current program, here the second.
    EXPECT_EQ(valuesOf(fromBank), bankValues[1]);
    // Written back from what the plug-in holds: every program was restored.
    EXPECT_EQ(readBytes(folder.path("out.fxb")), bank);
}

TEST(Preset, AChunkIsTakenFromAndGivenBackToAPluginThatKeepsOne) {
    TempFolder folder;
    const json plain = info(chunkProbePath(), {});
    // The chunk-keeping build of the probe sets this ID, which is also its chunk tag.
    const uint32_t id = fourCC("PhCk");
    const uint32_t version = plain["version"].get<uint32_t>();
    const std::vector<float> values = {0.25f, 0.75f, 0.125f};
    // The probe's own chunk: its tag, 'p' or 'b', the current program, the
    // values as it holds them.
    const auto chunk = [&](char kind, int current) {
        // The plug-in's own chunk: tag, kind byte, current program byte, then the floats copied in
        // native order exactly as the probe memcpys them, prefixed by the chunk size (18) as a
        // big-endian field.
        std::string bytes = std::string("PhCk") + kind + char(current);
        bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
        return FileBytes().u32(uint32_t(bytes.size())).raw(bytes).bytes;
    };
    const std::vector<std::string> settings = {"--param", "0=0.25", "--param", "1=0.75", "--param", "2=0.125"};

    std::vector<std::string> saveProgram = settings;
    saveProgram.insert(saveProgram.end(), {"--save-preset", folder.path("c.fxp")});
    info(chunkProbePath(), saveProgram);
    // A program file carries the current program's name ("First", program 0) and the parameter
    // count, 3.
    EXPECT_EQ(readBytes(folder.path("c.fxp")),
              record("FPCh", 1, id, version, 3, FileBytes().name("First").bytes + chunk('p', 0)));

    std::vector<std::string> saveBank = settings;
    // Making program 2 current shows it in both the bank header and the chunk's current-program
    // byte.
    saveBank.insert(saveBank.end(), {"--program", "2", "--save-preset", folder.path("c.fxb")});
    info(chunkProbePath(), saveBank);
    EXPECT_EQ(readBytes(folder.path("c.fxb")),
              record("FBCh", 2, id, version, 3, FileBytes().u32(2).raw(std::string(124, '\0')).bytes + chunk('b', 2)));

    struct Case {
        const char* file;
        const char* taken;
        int current;
    };
    // Each load writes its own log; exactly one "chunk" line proves the chunk was taken on the
    // first try and never refused.
    for (const Case c : {Case{"c.fxp", "chunk program taken", 0}, Case{"c.fxb", "chunk bank taken", 2}}) {
        const std::string log = folder.path(std::string(c.file) + ".log");
        const json loaded = info(chunkProbePath(), {"--preset", folder.path(c.file)}, {{{"PLUGHOST_PROBE_LOG", log}}});
        EXPECT_EQ(valuesOf(loaded), values) << c.file;
        // A program chunk leaves program 0 current, while a bank chunk sets it to 2.
        EXPECT_EQ(loaded["programs"][c.current]["current"], true) << c.file;
        EXPECT_EQ(linesStartingWith(readText(log), "chunk"), std::vector<std::string>{c.taken});
    }
}

TEST(Preset, RenderAppliesAProgramFile) {
    TempFolder folder;
    const uint32_t version = info(probePath(), {})["version"].get<uint32_t>();
    // The probe's right output is its Level value on every frame.
    writeBytes(folder.path("level.fxp"),
               record("FxCk", 1, fourCC("PhPr"), version, 3, programBody("Level", {0.375f, 0.5f, 0.5f})));
    // Silent input, so the right channel holds nothing but the Level the file set.
    writeAudio(folder.path("in.wav"), {std::vector<float>(300, 0.0f), std::vector<float>(300, 0.0f)}, 44100);
    const Outcome run = runPlughost({"render", probePath(), folder.path("in.wav"), folder.path("out.wav"), "--preset",
                                     folder.path("level.fxp"), "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    // 0.375 is exact in binary, so every one of the 300 frames must equal it exactly.
    EXPECT_EQ(readAudio(folder.path("out.wav")).channels[1], std::vector<float>(300, 0.375f));
}

TEST(Preset, MalformedFilesGiveOneErrorLineNamingTheFileAndTheFault) {
    TempFolder folder;
    writeAudio(folder.path("in.wav"), {std::vector<float>(64, 0.0f), std::vector<float>(64, 0.0f)}, 44100);
    const uint32_t probe = fourCC("PhPr");
    // 68 bytes: a 28-byte header (magic, size, kind, version, ID, plug-in version, count) and a
    // 40-byte body, so 20 bytes stop inside the header and dropping 2 bytes cuts the third value.
    const std::string good = record("FxCk", 1, probe, 1, 3, programBody("x", {0.5f, 0.5f, 0.5f}));
    // Current program 0 and the rest of the 128 reserved bytes; the cases below vary the program
    // count around it.
    const std::string bankHeader = FileBytes().u32(0).raw(std::string(124, '\0')).bytes;
    struct Case {
        const char* what;
        std::string bytes;
        std::string plugin;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty", "", probePath(), "the file ends inside the header (0 bytes)"},
        {"short", good.substr(0, 20), probePath(), "the file ends inside the header (20 bytes)"},
        {"cut in the values", good.substr(0, good.size() - 2), probePath(), "ends inside its 3 parameter values"},
        {"wrong magic", "XXXX" + good.substr(4), probePath(), "it does not start with CcnK"},
        {"unknown kind", record("FxQq", 1, probe, 1, 3, programBody("x", {0.5f, 0.5f, 0.5f})), probePath(),
         "its kind 'FxQq' is none of FxCk, FPCh, FxBk and FBCh"},
        {"format version", record("FxCk", 7, probe, 1, 3, programBody("x", {0.5f, 0.5f, 0.5f})), probePath(),
         "format version 7 (plughost reads 1 and 2)"},
        {"another plug-in", record("FxCk", 1, fourCC("KHNU"), 1, 3, programBody("x", {0.5f, 0.5f, 0.5f})), probePath(),
         "it is for the plug-in with ID 'KHNU', not for 'Plughost Probe Effect' (ID 'PhPr')"},
        {"parameter count", record("FxCk", 1, probe, 1, 2, programBody("x", {0.5f, 0.5f})), probePath(),
         "it holds 2 parameter values, but plug-in 'Plughost Probe Effect' has 3 parameters"},
        {"huge parameter count", record("FxCk", 1, probe, 1, 0x7fffffff, programBody("x", {0.5f})), probePath(),
         "ends inside its 2147483647 parameter values"},
        {"value out of range", record("FxCk", 1, probe, 1, 3, programBody("x", {0.5f, 1.5f, 0.5f})), probePath(),
         "parameter 1 is 1.5, not a value from 0 to 1"},
        {"chunk past the end",
         record("FPCh", 1, fourCC("PhCk"), 1, 3, FileBytes().name("x").u32(1000).raw("PhCkp").bytes), chunkProbePath(),
         "its chunk of 1000 bytes runs past the end of the file (5 bytes follow)"},
        {"chunk for a plug-in without", record("FPCh", 1, probe, 1, 3, FileBytes().name("x").u32(0).bytes), probePath(),
         "it holds a chunk, but plug-in 'Plughost Probe Effect' keeps its programs as parameter values"},
        {"huge program count", record("FxBk", 2, probe, 1, 0x40000000, bankHeader), probePath(),
         "the file ends inside its 1073741824 programs"},
        {"current program", record("FxBk", 2, probe, 1, 0, bankHeader), probePath(),
         "its current program 0 is not one of its 0 programs"},
        {"bank of another program count", record("FxBk", 2, probe, 1, 1, bankHeader + good), probePath(),
         "it holds 1 programs, but plug-in 'Plughost Probe Effect' has 3"},
        {"kind of a bank's program",
         record("FxBk", 1, probe, 1, 1,
                bankHeader + record("FPCh", 1, probe, 1, 3, FileBytes().name("x").u32(0).bytes)),
         probePath(), "program 0 is a 'FPCh' record, not FxCk"},
    };
    // Every case reuses one preset path and one output path, so a case that wrote out.wav would
    // also fail the existence check in every later case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string preset = folder.path("bad.fxp");
        writeBytes(preset, c.bytes);
        const Outcome run =
            runPlughost({"render", c.plugin, folder.path("in.wav"), folder.path("out.wav"), "--preset", preset});
        EXPECT_EQ(run.status, 1);
        // ASSERT returns from the whole test, so the cases after a failing one are not checked.
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find("preset '" + preset + "': "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(folder.path("out.wav")));
    }
}

// An unknown extension is a usage error (status 2); an unwritable place is a run failure (status
// 1); in neither case may anything, not even the missing folder, be created.
TEST(Preset, SavingNeedsAKnownExtensionAndAWritablePlace) {
    TempFolder folder;
    const Outcome unknown = runPlughost({"info", probePath(), "--save-preset", folder.path("p.txt")});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("must end in .fxp (the current program) or .fxb (every program)"), std::string::npos)
        << unknown.err;
    const Outcome unwritable = runPlughost({"info", probePath(), "--save-preset", folder.path("missing/p.fxb")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_NE(unwritable.err.find("cannot write '" + folder.path("missing/p.fxb") + "'"), std::string::npos)
        << unwritable.err;
    EXPECT_EQ(folder.entries().size(), 0u);
}

}  // namespace
