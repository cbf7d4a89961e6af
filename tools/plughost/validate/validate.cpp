/*
 * Implements CheckRun's reporting and holds the table of checks. A CheckRun keeps the plug-in
 * path, the strictness and the answer pipe. step writes one JSON line per call to that pipe, while
 * detail and warn only gather text for the parent to read through details() and warnings().
 * noteProgress has no CheckRun to hand, so the constructor also stores the pipe in a file-level
 * variable that it reads.
 */
#include "validate/validate.h"

#include "formats/lv2/lv2_bridge.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "process/child_process.h"

namespace plughost::validate {

namespace {
// Stays -1 until a CheckRun is made, and noteProgress writes nothing while it is; the pipe of the
// latest CheckRun made is the one used.
int progressPipe = -1;
}  // namespace

CheckRun::CheckRun(std::string path, int strictness, int answerPipe)
    : pluginPath(std::move(path)), level(strictness), pipe(answerPipe) {
    progressPipe = answerPipe;
}

bool CheckRun::lv2() const { return lv2::findTarget(pluginPath).has_value(); }

void noteProgress() {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point last;
    const Clock::time_point now = Clock::now();
    // Calls closer than 100 ms to the last write are dropped: after a write at time t, a call at
    // t+40 ms sends nothing and one at t+120 ms sends again.
    if (progressPipe < 0 || now - last < std::chrono::milliseconds(100)) return;
    last = now;
    writeAll(progressPipe, "{\"progress\":true}\n");
}

// nlohmann::json escapes quotes and line breaks in the text, so each step stays on one line of the
// pipe.
void CheckRun::step(const std::string& what) { writeAll(pipe, nlohmann::json{{"step", what}}.dump() + "\n"); }

// Notes are joined with "; ", so "slow" and then "large" give "slow; large"; warn builds its text
// the same way.
void CheckRun::detail(const std::string& text) { detailText += (detailText.empty() ? "" : "; ") + text; }

void CheckRun::warn(const std::string& text) { warningText += (warningText.empty() ? "" : "; ") + text; }

const std::vector<Check>& allChecks() {
    // The level at which each starts; higher levels also run the lower
    // ones longer or wider (see docs/plughost.md).
    static const std::vector<Check> checks = {
        {"loading", "entry point", 1, &checkEntryPoint},
        {"loading", "version 0 host", 1, &checkVersionZeroHost, kVst2},
        {"loading", "record", 1, &checkRecord, kVst2},
        {"opcodes", "texts", 2, &checkTexts, kVst2},
        {"lv2", "latency port", 3, &checkLv2Latency, kLv2},
        {"processing", "signals", 3, &checkSignals},
        {"loading", "instances", 4, &checkInstances},
        {"opcodes", "opcodes 0-80", 4, &checkAllOpcodes, kVst2},
        {"opcodes", "bad arguments", 4, &checkBadArguments, kVst2},
        {"lv2", "features", 4, &checkLv2Features, kLv2},
        {"lv2", "extension data", 4, &checkLv2ExtensionData, kLv2},
        {"lv2", "control values", 5, &checkLv2ControlValues, kLv2},
        {"loading", "identical output", 5, &checkIdenticalInstances},
        {"processing", "recovery", 9, &checkRecovery},
        {"processing", "zero frames", 5, &checkZeroFrames},
        {"processing", "process calls", 5, &checkProcessCalls},
        {"processing", "suspend/resume", 5, &checkSuspendResume},
        {"processing", "automation", 5, &checkAutomation},
        {"processing", "block sizes", 5, &checkBlockSizes},
        {"processing", "buffer lifetime", 5, &checkBufferLifetime},
        {"real-time", "real-time safety", 6, &checkRealTimeSafety},
        {"real-time", "denormals", 5, &checkDenormals},
        {"threads", "threads", 7, &checkThreads},
        {"editor", "editor", 8, &checkEditor},
    };
    return checks;
}

}  // namespace plughost::validate
