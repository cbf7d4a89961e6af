// plughost validate end to end: a sound plug-in passes, and each check group
// fails on a test plug-in with the one fault it is there to find, while the
// run goes on through the other checks.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plughost_testing.h"

namespace plughost::testing {
namespace {

std::string faultyPath(const std::string& fault) {
    return std::string(PLUGHOST_FAULTY_DIR) + "/Faulty " + fault + ".so";
}

struct CheckOutcome {
    std::string result;
    std::string reason;
};

// Validates one plug-in with --json; the outcome of every check by name.
std::map<std::string, CheckOutcome> validate(const std::string& path, const std::vector<std::string>& more,
                                             int& status) {
    std::vector<std::string> arguments = {"validate", path, "--json"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    const Outcome run = runPlughost(arguments);
    status = run.status;
    std::map<std::string, CheckOutcome> checks;
    const auto json = nlohmann::json::parse(run.out, nullptr, false);
    if (json.is_discarded() || !json.is_array() || json.empty()) {
        ADD_FAILURE() << run.out << run.err;
        return checks;
    }
    for (const auto& check : json[0]["checks"]) checks[check["name"]] = {check["result"], check["reason"]};
    return checks;
}

TEST(Validate, ASoundPluginPassesEveryCheckAtTheHighestStrictness) {
    int status = -1;
    // A verdict test, not a time-limit one: a sanitizer build on a busy machine
    // can spend most of the default minute on one check.
    auto checks = validate(faultyPath("none"), {"--strictness", "10", "--seconds", "600"}, status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(checks.size(), 20u);
    for (const auto& [name, outcome] : checks) {
        if (name == "editor" || (name == "real-time safety" && outcome.result == "not applicable")) continue;
        EXPECT_EQ(outcome.result, "pass") << name << ": " << outcome.reason;
    }
    EXPECT_EQ(checks["editor"].result, "not applicable");
    EXPECT_EQ(checks["editor"].reason, "no editor");
    if (haveNulo()) {
        const Outcome nulo = runPlughost({"validate", nuloPath(), "--strictness", "10", "--seconds", "600"});
        EXPECT_EQ(nulo.status, 0) << nulo.out << nulo.err;
    }
}

// Each faulty plug-in fails the check meant for its fault, with a reason
// that names it, and still passes checks its fault does not touch.
TEST(Validate, EachCheckGroupFindsItsFault) {
    struct Case {
        const char* fault;
        const char* check;
        const char* reason;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"texts", "texts", "wrote past the 64 bytes the host gave", {"--strictness", "2"}},
        {"overflow", "signals", "infinity", {"--strictness", "10", "--only", "signals"}},
        {"long_display",
         "texts",
         "is 12 characters ('Level 0.5000'); the interface's limit is 8",
         {"--strictness", "9"}},
        {"leak", "instances", "heap blocks per instance after effClose (a leak)", {"--strictness", "4"}},
        {"hang", "zero frames", "hangs: stopped after ", {"--strictness", "5", "--seconds", "3"}},
        {"allocates", "real-time safety", "operator new[] called from Faulty allocates.so", {"--strictness", "6"}},
        {"threads", "threads", "non-finite output", {"--strictness", "7", "--only", "threads"}},
        {"range", "texts", "getParameter(0) gives 1.5 after setParameter(0.75), outside 0..1", {"--strictness", "2"}},
        {"unwritten",
         "signals",
         "processReplacing left output 0 unwritten from frame 0 of a block of 512 frames",
         {"--strictness", "3"}},
        {"past_end", "signals", "wrote outside output buffer 0 of a block of", {"--strictness", "5"}},
        {"block_step", "block sizes", "output changes when only the block size changes", {"--strictness", "5"}},
        {"reads_late", "buffer lifetime", "during: block 2 on buffers that are unreadable", {"--strictness", "5"}},
        {"keeps_input",
         "buffer lifetime",
         "during: setParameter(0) after block 1 between processing calls, with the last call's buffers unreadable",
         {"--strictness", "5", "--only", "buffer lifetime"}},
        {"io_at_resume",
         "suspend/resume",
         "effMainsChanged (resume) changed the channel counts from 2 in, 2 out to 1 in, 4 out without "
         "audioMasterIOChanged",
         {"--strictness", "5", "--only", "suspend/resume"}},
        {"no_replacing",
         "record",
         "reports version 2400 but has no processReplacing, which the interface requires from 2.4 on",
         {"--strictness", "5", "--only", "record"}},
        // 0.5 s of subnormal numbers from the last loud block: 44 blocks of
        // 512 frames.
        {"subnormals",
         "denormals",
         "22528 frames (0.51 s) of the 3.0 s of silence after a burst hold subnormal numbers",
         {"--strictness", "9", "--only", "denormals"}},
        {"uninitialised",
         "identical output",
         "two instances fed the same noise differ at frame 0 of output 0",
         {"--strictness", "5", "--only", "identical output"}},
        {"slow", "signals", "too slow: stopped after ", {"--strictness", "5", "--seconds", "3", "--only", "signals"}},
        {"denormals", "denormals", "numbers decaying into denormals", {"--strictness", "9", "--only", "denormals"}},
        {"chunk", "opcodes 0-80", "effSetChunk (24) answers 0 to the 16 bytes effGetChunk gave", {"--strictness", "4"}},
    };
    // Sanitizer builds go without the allocator interposer: they count no
    // allocation and no leak. Their allocators fill the heap their own way,
    // the same for every instance.
    int status = -1;
    const bool counting =
        validate(faultyPath("none"), {"--only", "real-time safety"}, status)["real-time safety"].result == "pass";
    for (const Case& c : cases) {
        const std::string fault = c.fault;
        if (!counting && (fault == "leak" || fault == "allocates" || fault == "uninitialised")) continue;
        auto checks = validate(faultyPath(c.fault), c.options, status);
        EXPECT_EQ(status, 1) << c.fault;
        const CheckOutcome& outcome = checks[c.check];
        EXPECT_EQ(outcome.result, "fail") << c.fault;
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << c.fault << ": " << outcome.reason;
        const bool everyCheck = std::find(c.options.begin(), c.options.end(), "--only") == c.options.end();
        if (everyCheck) {
            EXPECT_EQ(checks["record"].result, "pass") << c.fault;
        }
    }
}

// What no real audio holds, and the interface's limits that hosts of 2.4
// stretch, are held to only at the top levels: below them the same plug-ins
// pass, with a warning where the output overflowed.
TEST(Validate, AbsurdInputAndLongDisplayTextsOnlyAtTheTopLevels) {
    int status = -1;
    auto overflow = validate(faultyPath("overflow"), {"--strictness", "9", "--only", "signals"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(overflow["signals"].result, "warning");
    EXPECT_NE(overflow["signals"].reason.find("+infinity"), std::string::npos) << overflow["signals"].reason;
    EXPECT_EQ(validate(faultyPath("overflow"), {"--strictness", "8", "--only", "signals"}, status)["signals"].result,
              "pass");
    auto texts = validate(faultyPath("long_display"), {"--strictness", "8", "--only", "texts"}, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(texts["texts"].result, "pass") << texts["texts"].reason;
}

// The command printed with a failure runs that check again on its own and
// fails it the same way: the same reason, word for word, for state left
// uninitialised too.
TEST(Validate, AFailureComesWithACommandThatReproducesIt) {
    struct Case {
        const char* fault;
        std::vector<std::string> options;
        const char* line;  // the start of the failed check's line
    };
    const Case cases[] = {
        {"unwritten", {"--strictness", "3"}, "FAIL  processing signals"},
        {"uninitialised", {"--strictness", "5", "--only", "loading"}, "FAIL  loading    identical output"},
    };
    int status = -1;
    const bool seeded =
        validate(faultyPath("none"), {"--only", "real-time safety"}, status)["real-time safety"].result == "pass";
    for (const Case& c : cases) {
        if (!seeded && std::string(c.fault) == "uninitialised") continue;
        std::vector<std::string> arguments = {"validate", faultyPath(c.fault), "--json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome run = runPlughost(arguments);
        const auto json = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(json.is_array() && !json.empty()) << run.out << run.err;
        std::string command, reason;
        for (const auto& check : json[0]["checks"])
            if (check["result"] == "fail") {
                command = check.value("reproduce", "");
                reason = check.value("reason", "");
            }
        ASSERT_EQ(command.rfind("plughost validate ", 0), 0u) << c.fault << ": " << command;
        std::string launch;
        for (const char* word : kPlughostLaunch) launch += (launch.empty() ? "" : " ") + std::string(word);
        command.replace(0, std::string("plughost").size(), launch);
        // As a user pastes it: through a shell.
        FILE* shell = popen((command + " 2>&1").c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string out;
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) out.append(buffer, count);
        const int exit = pclose(shell);
        EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 1) << c.fault << ": " << out;
        const std::size_t start = out.find(c.line);
        ASSERT_NE(start, std::string::npos) << c.fault << ": " << out;
        const std::string line = out.substr(start, out.find('\n', start) - start);
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), reason.size() + 1)), " " + reason)
            << c.fault << ": " << line;
    }
}

// What hosts cope with, or what only a slow processor would suffer, warns
// below the level that fails it; the plug-in still passes.
TEST(Validate, SomeFaultsWarnBelowTheLevelThatFailsThem) {
    struct Case {
        const char* fault;
        std::vector<std::string> options;
        const char* check;
        const char* reason;
    };
    const Case cases[] = {
        {"subnormals",
         {"--strictness", "8", "--only", "denormals"},
         "denormals",
         "22528 frames (0.51 s) of the 1.0 s of silence after a burst hold subnormal numbers in the output; at most "
         "0.1 s is accepted (a failure at strictness 9)"},
        {"no_replacing",
         {"--strictness", "4", "--only", "record"},
         "record",
         "record: reports version 2400 but has no processReplacing"},
        {"hidden_params",
         {"--strictness", "10", "--only", "record"},
         "record",
         "numParams is 0, yet effGetParamName (8) gives parameter 0 the text 'Level': hosts will never show those "
         "parameters"},
    };
    for (const Case& c : cases) {
        int status = -1;
        auto checks = validate(faultyPath(c.fault), c.options, status);
        EXPECT_EQ(status, 0) << c.fault;
        EXPECT_EQ(checks[c.check].result, "warning") << c.fault;
        EXPECT_NE(checks[c.check].reason.find(c.reason), std::string::npos)
            << c.fault << ": " << checks[c.check].reason;
    }
    // A sound plug-in's silence holds none.
    int status = -1;
    EXPECT_EQ(validate(faultyPath("none"), {"--strictness", "8", "--only", "denormals"}, status)["denormals"].reason,
              "0 frames (0.00 s) of the 1.0 s of silence after a burst hold subnormal numbers in the output");
}

// A crash in one check fails that check, names what ran, and the run goes on.
TEST(Validate, ACrashFailsItsCheckAndTheRunGoesOn) {
    int status = -1;
    auto checks = validate(brokenPath("Broken crash"), {"--strictness", "10"}, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(checks["entry point"].result, "fail");
    EXPECT_NE(checks["entry point"].reason.find("crashed (signal 6"), std::string::npos)
        << checks["entry point"].reason;
    EXPECT_EQ(checks["threads"].result, "not applicable");
}

TEST(Validate, EditorCheckOpensTheEditorOnAVirtualDisplay) {
    int status = -1;
    auto checks = validate(faultyPath("editor"), {"--strictness", "8", "--only", "editor"}, status);
    const CheckOutcome& editor = checks["editor"];
    if (editor.result == "not applicable") GTEST_SKIP() << editor.reason;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(editor.result, "fail");
    EXPECT_NE(editor.reason.find("effEditGetRect gives a size of 0 x 0"), std::string::npos) << editor.reason;
}

TEST(Validate, EditorCheckFailsAnEditorThatDrawsOneFlatColour) {
    int status = -1;
    auto checks = validate(faultyPath("flat_editor"), {"--strictness", "8", "--only", "editor"}, status);
    const CheckOutcome& editor = checks["editor"];
    if (editor.result == "not applicable") GTEST_SKIP() << editor.reason;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(editor.result, "fail");
    EXPECT_NE(editor.reason.find("the editor draws one flat colour (60 x 40)"), std::string::npos) << editor.reason;
}

// An editor that gives its size only once open, larger than the window a
// host starts with, drawing in a child window of a 32-bit visual, with a
// window of its own over the editor: its picture is read all the same. The same
// editor raising an X error on its connection fails with that error in one
// line, where Xlib's own handler would end the process.
TEST(Validate, EditorCheckReadsChildWindowsOfAnyVisualAndNamesXErrors) {
    int status = -1;
    auto argb = validate(faultyPath("argb_editor"), {"--strictness", "8", "--only", "editor"}, status);
    if (argb["editor"].result == "not applicable") GTEST_SKIP() << argb["editor"].reason;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(argb["editor"].result, "pass") << argb["editor"].reason;
    EXPECT_NE(argb["editor"].reason.find("720 x 500, opened and closed 3 times"), std::string::npos)
        << argb["editor"].reason;
    auto error = validate(faultyPath("x_error"), {"--strictness", "8", "--only", "editor"}, status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(error["editor"].result, "fail");
    EXPECT_EQ(error["editor"].reason,
              "the editor caused X error BadWindow (invalid Window parameter) from X_MapWindow during: effEditIdle, "
              "round 1");
}

TEST(Validate, TextReportAndCommandLineErrors) {
    const Outcome text = runPlughost({"validate", faultyPath("unwritten"), "--strictness", "3"});
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("FAIL  processing signals"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("        reproduce: plughost validate "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("4 passed, 1 failed, 0 not applicable"), std::string::npos) << text.out;
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"validate", faultyPath("none"), "--strictness", "0"},
          {"validate", faultyPath("none"), "--strictness", "11"},
          {"validate", faultyPath("none"), "--seconds", "0"},
          {"validate", faultyPath("none"), "--only", "nonsense"}}) {
        const Outcome run = runPlughost(wrong);
        EXPECT_EQ(run.status, 2) << wrong[2];
        EXPECT_EQ(run.errLines().size(), 1u) << run.err;
    }
}

}  // namespace
}  // namespace plughost::testing
