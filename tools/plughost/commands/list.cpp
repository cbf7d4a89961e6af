// plughost list: every plug-in in the given folders or the usual ones, one
// line each. A VST 2 file is loaded in its own process, unless the plug-in
// cache knows it unchanged since it was last loaded.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/errors.h"
#include "cli/text.h"
#include "commands/commands.h"
#include "formats/lv2/lv2_bridge.h"
#include "plugin/plugin_cache.h"
#include "plugin/plugin_report.h"
#include "plugin/plugin_search.h"
#include "process/scan.h"

namespace plughost {

int runList(const ListOptions& options) {
    // Written as a negated range so that NaN fails too; valid timeouts are above 0 and at most
    // 3600 seconds.
    if (!(options.timeoutSeconds > 0.0 && options.timeoutSeconds <= 3600.0))
        throw UsageError("--timeout must be a number of seconds above 0 and at most 3600");
    // The usual folders may well be missing; one the user names must not be.
    for (const auto& folder : options.folders) {
        // The error_code overload makes an unreadable path count as missing instead of throwing a
        // filesystem exception.
        std::error_code error;
        if (!std::filesystem::exists(folder, error)) throw Failure("folder " + inQuotes(folder) + " does not exist");
    }
    // Named folders replace the defaults entirely; the two are never combined.
    const std::vector<std::string> folders = options.folders.empty() ? defaultFolders() : options.folders;
    nlohmann::json all = nlohmann::json::array();
    PluginCache cache;
    for (const auto& path : findPluginFiles(folders)) {
        // A failed load comes back in scan.ok and scan.problem, and the file is still listed.
        const ScanResult scan = cache.scan(path, options.timeoutSeconds);
        if (options.json) {
            // A failed scan has no report, so its entry starts from the path alone; ok, format
            // and, when set, problem and notAPlugin are added to either form.
            nlohmann::json entry = scan.ok ? toJson(scan.report) : nlohmann::json{{"path", path}};
            entry["ok"] = scan.ok;
            entry["format"] = "VST2";
            if (!scan.ok) entry["problem"] = scan.problem;
            if (scan.notAPlugin) entry["notAPlugin"] = true;
            all.push_back(entry);
            continue;
        }
        // Checked before ok, so a file that exports no entry point is shown as skipped rather than
        // BROKEN.
        if (scan.notAPlugin) {
            std::cout << "skipped VST2  " << path << ": not a plug-in (exports neither VSTPluginMain nor main)"
                      << std::endl;
            continue;
        }
        if (!scan.ok) {
            std::cout << "BROKEN  VST2  " << path << ": " << scan.problem << std::endl;
            continue;
        }
        const PluginReport& report = scan.report;
        // The unique ID is shown as four characters; an empty name prints as (no name), and an
        // empty vendor drops the "by" part.
        std::cout << "ok      VST2  " << path << ": " << (report.name.empty() ? "(no name)" : inQuotes(report.name))
                  << (report.vendor.empty() ? "" : " by " + report.vendor) << ", ID " << fourCharacters(report.uniqueId)
                  << ", " << categoryName(report.category) << ", " << report.inputs << " in, " << report.outputs
                  << " out, " << report.parameterCount << " parameters, " << report.programCount << " programs"
                  << std::endl;
    }
    // The cache is written once after every VST 2 file, and only if no exception left the loop;
    // the LV2 entries never reach it.
    cache.save();
    // LV2 plug-ins are read from their bundles' Turtle, which names them:
    // nothing of theirs needs loading to be listed, and lilv reads the
    // Turtle of a bundle in milliseconds, so they are not cached.
    for (const auto& plugin : lv2::installedPlugins(options.folders)) {
        if (options.json) {
            // ok is true exactly when problem is empty, and the problem key is added only in that
            // case.
            all.push_back({{"format", "LV2"},
                           {"ok", plugin.problem.empty()},
                           {"uri", plugin.uri},
                           {"path", plugin.bundle},
                           {"name", plugin.name},
                           {"vendor", plugin.maintainer},
                           {"class", plugin.pluginClass},
                           {"inputs", plugin.audioInputs},
                           {"outputs", plugin.audioOutputs},
                           {"parameterCount", plugin.parameters},
                           {"presetCount", plugin.presets}});
            if (!plugin.problem.empty()) all.back()["problem"] = plugin.problem;
            continue;
        }
        if (!plugin.problem.empty()) {
            std::cout << "BROKEN  LV2   " << plugin.uri << ": " << plugin.problem << std::endl;
            continue;
        }
        std::cout << "ok      LV2   " << plugin.uri << ": " << inQuotes(plugin.name)
                  << (plugin.maintainer.empty() ? "" : " by " + plugin.maintainer) << ", "
                  << (plugin.pluginClass.empty() ? "no class" : plugin.pluginClass) << ", " << plugin.audioInputs
                  << " in, " << plugin.audioOutputs << " out, " << plugin.parameters << " control inputs, "
                  << plugin.presets << " presets (" << plugin.bundle << ")" << std::endl;
    }
    // The JSON comes out as one array only after both scans finish; the replace handler turns
    // invalid UTF-8 in plug-in strings into replacement characters instead of throwing while
    // dumping.
    if (options.json) std::cout << all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    return 0;
}

CommandAction defineList(CLI::App& command) {
    // Held by shared_ptr so that the storage CLI11 fills while parsing outlives this function and
    // is read by the returned action.
    auto options = std::make_shared<ListOptions>();
    command.add_option(
        "DIR", options->folders,
        "Folders to search recursively for VST 2 plug-ins and for LV2 bundles in them (default: VST_PATH or ~/.vst, "
        "/usr/local/lib/vst, /usr/lib/vst; LV2_PATH or ~/.lv2, /usr/local/lib/lv2, /usr/lib/lv2)");
    command.add_flag("--json", options->json, "Print JSON instead of text");
    command.add_option("--timeout", options->timeoutSeconds,
                       "Seconds a plug-in may take to load and close (default 10)");
    return [options] { return runList(*options); };
}

}  // namespace plughost
