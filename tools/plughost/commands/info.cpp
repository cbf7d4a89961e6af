// plughost info: what a plug-in says about itself.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

#include "commands/commands.h"
#include "host.h"
#include "plugin.h"
#include "plugin_output.h"
#include "plugin_report.h"
#include "plugin_search.h"
#include "scan.h"

namespace plughost {

namespace {

PluginReport reportOn(const std::string& path) {
    loadInChildFirst(path);
    Host host;
    Plugin plugin(path, host);
    // Display texts may depend on the rate, so the plug-in gets a usual one.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(host.getSampleRate()));
    plugin.dispatch(effSetBlockSize, 0, 512);
    return gatherReport(plugin, true);
}

}  // namespace

int runInfo(const InfoOptions& options) {
    const std::string path = resolvePlugin(options.plugin);
    PluginReport report;
    {
        const PluginOutputToStderr keepJsonClean(options.json);
        report = reportOn(path);
    }
    if (options.json)
        std::cout << toJson(report).dump(2) << '\n';
    else
        printReport(report, std::cout);
    return 0;
}

CommandAction defineInfo(CLI::App& command) {
    auto options = std::make_shared<InfoOptions>();
    command.add_option("PLUGIN", options->plugin, "Plug-in file, or its name as list finds it")->required();
    command.add_flag("--json", options->json, "Print JSON instead of text");
    return [options] { return runInfo(*options); };
}

}  // namespace plughost
