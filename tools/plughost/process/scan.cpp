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
    // Names and paths in a legacy encoding are no fault of the plug-in's:
    // their stray bytes are replaced rather than refused.
    const auto send = [answer](const nlohmann::json& json) {
        writeAll(answer, json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    };
    try {
        Host host;
        Plugin plugin(path, host);
        nlohmann::json json = toJson(gatherReport(plugin, false));
        json["ok"] = true;
        send(json);
        // The plug-in is closed before the pipe, so a crash in effClose shows.
    } catch (const NotAPlugin& error) {
        send({{"ok", false}, {"notAPlugin", true}, {"problem", error.what()}});
    } catch (const std::exception& error) {
        send({{"ok", false}, {"problem", error.what()}});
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
        result.notAPlugin = json.value("notAPlugin", false);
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
