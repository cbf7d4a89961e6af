// plughost validate: the checks, each run in a child process of its own.
// A check reads its plug-in, strictness and the level it started at from a
// CheckRun, reports steps (so that a crash can be placed) and ends by
// returning (pass, with an optional detail), by fail() or by notApplicable().
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace plughost::validate {

struct CheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct CheckNotApplicable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class CheckRun {
public:
    // One per child process: progress notes go to its answer pipe too.
    CheckRun(std::string path, int strictness, int answerPipe);

    const std::string& path() const { return pluginPath; }
    // An LV2 plug-in (a bundle, a file of one or a URI), not a VST 2 library.
    bool lv2() const;
    int strictness() const { return level; }

    // Tells the parent what runs now; a crash or hang is reported with it.
    void step(const std::string& what);
    [[noreturn]] void fail(const std::string& reason) { throw CheckFailed(reason); }
    [[noreturn]] void notApplicable(const std::string& reason) { throw CheckNotApplicable(reason); }
    // A note shown with the result of a check that passes.
    void detail(const std::string& text);
    // What passes below the top strictness but a user should know of.
    void warn(const std::string& text);

    const std::string& details() const { return detailText; }
    const std::string& warnings() const { return warningText; }

private:
    std::string pluginPath;
    int level;
    int pipe;
    std::string detailText;
    std::string warningText;
};

// Tells the parent, at most every 100 ms, that a processing call returned, so
// that a slow plug-in is told from one that hangs. Not for the audio thread
// inside a call.
void noteProgress();

// Which plug-in formats a check is for.
enum Formats : int { kVst2 = 1, kLv2 = 2, kBothFormats = kVst2 | kLv2 };

struct Check {
    const char* group;
    const char* name;
    int level;  // the lowest strictness that runs it
    void (*run)(CheckRun&);
    int formats = kBothFormats;
};

// Every check in the order they are reported.
const std::vector<Check>& allChecks();

// The checks of each group, defined in their own files.
void checkEntryPoint(CheckRun& run);
void checkVersionZeroHost(CheckRun& run);
void checkRecord(CheckRun& run);
void checkInstances(CheckRun& run);
void checkIdenticalInstances(CheckRun& run);
void checkTexts(CheckRun& run);
void checkAllOpcodes(CheckRun& run);
void checkBadArguments(CheckRun& run);
void checkSignals(CheckRun& run);
void checkRecovery(CheckRun& run);
void checkZeroFrames(CheckRun& run);
void checkProcessCalls(CheckRun& run);
void checkSuspendResume(CheckRun& run);
void checkAutomation(CheckRun& run);
void checkBlockSizes(CheckRun& run);
void checkBufferLifetime(CheckRun& run);
void checkDenormals(CheckRun& run);
void checkRealTimeSafety(CheckRun& run);
void checkThreads(CheckRun& run);
void checkEditor(CheckRun& run);
// LV2's own: the descriptor behind the entry point, features declared as
// they are needed, extension data as declared, the latency port.
void checkLv2EntryPoint(CheckRun& run);
void checkLv2Features(CheckRun& run);
void checkLv2ExtensionData(CheckRun& run);
void checkLv2Latency(CheckRun& run);
void checkLv2ControlValues(CheckRun& run);

}  // namespace plughost::validate
