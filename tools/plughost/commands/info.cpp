// plughost info: what a plug-in says about itself, after an optional program,
// preset and parameter values, which it can save as a program or bank file.
#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "cli/errors.h"
#include "cli/text.h"
#include "commands/commands.h"
#include "formats/vst2/host.h"
#include "plugin/parameter_value.h"
#include "plugin/plugin.h"
#include "plugin/plugin_output.h"
#include "plugin/plugin_report.h"
#include "plugin/plugin_search.h"
#include "presets/preset.h"
#include "process/scan.h"

namespace plughost {

namespace {

// What info shows: the report every plug-in gets, and what its format's own
// description adds (an LV2 plug-in's ports, features, presets).
struct InfoReport {
    PluginReport report;
    std::string format;
    // Starts as an empty object, so a format that adds nothing leaves the JSON unchanged when
    // runInfo merges it in.
    nlohmann::json formatFacts = nlohmann::json::object();
    std::string formatText;
};

// Loads the plug-in and applies the settings in render's order: --program, then the preset, then
// each --param. The program or bank file is saved only after all of them, so it holds the values
// the report shows.
InfoReport reportOn(const std::string& path, const InfoOptions& options, const Preset& preset,
                    const std::vector<ParameterAssignment>& assignments) {
    loadInChildFirst(path);
    Host host;
    Plugin plugin(path, host);
    // Display texts may depend on the rate, so the plug-in gets a usual one.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(host.getSampleRate()));
    plugin.dispatch(effSetBlockSize, 0, 512);
    // The same order as render: a program may change parameters.
    if (options.program) plugin.selectProgram(*options.program);
    applyPreset(plugin, preset, options.preset);
    for (const auto& assignment : assignments) applyAssignment(plugin, assignment);
    if (!options.savePreset.empty()) savePreset(plugin, options.savePreset);
    InfoReport info;
    info.report = gatherReport(plugin, true);
    info.format = plugin.format().name();
    plugin.format().addFacts(info.formatFacts);
    std::ostringstream text;
    plugin.format().printFacts(text);
    info.formatText = text.str();
    return info;
}

}  // namespace

int runInfo(const InfoOptions& options) {
    if (options.program && *options.program < 0) throw UsageError("--program must be 0 or more");
    // Only .fxp or .fxb is accepted here, unlike edit's --save-preset. This check and all the
    // parsing below come before the plug-in is resolved or loaded, so a usage error never waits on
    // a load.
    if (!options.savePreset.empty() && !presetFileKind(options.savePreset))
        throw UsageError("--save-preset " + inQuotes(options.savePreset) +
                         " must end in .fxp (the current program) or .fxb (every program)");
    std::vector<ParameterAssignment> assignments;
    for (const auto& text : options.parameters) assignments.push_back(parseAssignment(text, "--param"));
    const Preset preset = options.preset.empty() ? Preset{} : readPreset(options.preset);
    const std::string path = resolvePlugin(options.plugin);
    InfoReport info;
    {
        // Only the load and the report run with plug-in printing moved to stderr under --json; the
        // scope ends before the JSON is written, so it reaches stdout alone.
        const PluginOutputToStderr keepJsonClean(options.json);
        info = reportOn(path, options, preset, assignments);
    }
    if (options.json) {
        nlohmann::json json = toJson(info.report);
        json["format"] = info.format;
        // The format's facts are merged at the top level; a key they share with the report
        // replaces the report's value.
        json.update(info.formatFacts);
        std::cout << json.dump(2) << '\n';
    } else {
        printReport(info.report, std::cout);
        std::cout << info.formatText;
    }
    return 0;
}

CommandAction defineInfo(CLI::App& command) {
    auto options = std::make_shared<InfoOptions>();
    // --program reads into a plain int, and the action sets options->program only when the option
    // was counted, since 0 is a valid program and cannot mark absence.
    auto program = std::make_shared<int>(0);
    command.add_option("PLUGIN", options->plugin, "Plug-in file, LV2 bundle or URI, or its name as list finds it")
        ->required();
    command.add_flag("--json", options->json, "Print JSON instead of text");
    command.add_option("--program", *program, "Program number to select first");
    command.add_option("--preset", options->preset,
                       "Program (.fxp), bank (.fxb) or plughost text preset to apply after --program; with no "
                       "such file, a program by its name (an LV2 preset by its label or URI)");
    command.add_option("--param", options->parameters, "NAME=VALUE set after --preset, as render takes it. Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option("--save-preset", options->savePreset,
                       "Write the current program (FILE.fxp) or every program (FILE.fxb), after the settings");
    // Captures command by reference: the parser must still exist when the action runs.
    return [options, program, &command] {
        if (command.count("--program") > 0) options->program = *program;
        return runInfo(*options);
    };
}

}  // namespace plughost
