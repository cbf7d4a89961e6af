#include "process/scan.h"

#include "cli/errors.h"
#include "cli/text.h"
#include "formats/vst2/host.h"
#include "plugin/plugin.h"
#include "process/child_process.h"

namespace plughost {

namespace {

// In the child: load, report on the pipe, then close the plug-in.
void scanHere(const std::string& path, int answer) {
    try {
        Host host;
        Plugin plugin(path, host);
        nlohmann::json json = toJson(gatherReport(plugin, false));
        json["ok"] = true;
        writeAll(answer, json.dump() + "\n");
        // The plug-in is closed before the pipe, so a crash in effClose shows.
    } catch (const std::exception& error) {
        writeAll(answer, nlohmann::json{{"ok", false}, {"problem", error.what()}}.dump() + "\n");
    }
}

}  // namespace

ScanResult scanInChild(const std::string& path, double timeoutSeconds) {
    ScanResult result;
    result.path = path;
    const ChildOutcome outcome = runInChild([&](int answer) { scanHere(path, answer); }, timeoutSeconds);
    nlohmann::json json;
    const std::string& answer = outcome.answer;
    const bool answered =
        !answer.empty() && (json = nlohmann::json::parse(answer, nullptr, false), !json.is_discarded());
    if (outcome.timedOut) {
        // An answer came before the plug-in was closed: closing is what hangs.
        result.timedOut = true;
        result.problem = "plug-in " + inQuotes(path) + " did not finish " + (answered ? "closing" : "loading") +
                         " within " + std::to_string(static_cast<int>(timeoutSeconds + 0.5)) + " s (hangs; stopped)";
        return result;
    }
    if (outcome.signal != 0) {
        result.problem = "plug-in " + inQuotes(path) + " crashed " + (answered ? "while closing" : "while loading") +
                         " (" + signalText(outcome.signal) + ")";
        return result;
    }
    if (!answered || outcome.exitStatus != 0) {
        result.problem = "plug-in " + inQuotes(path) + " ended its process while loading (exit status " +
                         std::to_string(outcome.exitStatus) + ")";
        return result;
    }
    if (!json.value("ok", false)) {
        result.problem = json.value("problem", "unknown problem");
        return result;
    }
    result.ok = true;
    result.report = reportFromJson(json);
    return result;
}

void loadInChildFirst(const std::string& path, double timeoutSeconds) {
    const ScanResult scan = scanInChild(path, timeoutSeconds);
    if (!scan.ok) throw Failure(scan.problem);
}

}  // namespace plughost
