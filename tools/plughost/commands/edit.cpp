// plughost edit: a plug-in's editor in a window of its own, idled about 30
// times a second; each parameter the editor changes is printed, and the
// final values can be saved as a preset for render --preset.
#include <CLI/CLI.hpp>

#include <signal.h>
#include <memory>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "commands/commands.h"
#include "editor/editor_window.h"
#include "formats/vst2/host.h"
#include "plugin/parameter_value.h"
#include "plugin/plugin.h"
#include "plugin/plugin_search.h"
#include "presets/preset.h"

namespace plughost {

namespace {

// Set only by requestStop and polled by the editing loop; atomic so that the handler's write is
// seen by the loop. runEdit clears it before installing the handlers, so a stop left over from an
// earlier run does not end this one.
std::atomic<bool> stopRequested{false};

// Does nothing but raise the flag, so Ctrl+C or SIGTERM lets the loop end normally: the window is
// closed, the plug-in switched off and --save-preset still written.
void requestStop(int) { stopRequested = true; }

}  // namespace

// Refuses a plug-in without the editor flag before touching it. Then it gives the plug-in a fixed
// 44100 Hz and a 512-frame block, and switches it on before the --param values, so they are
// applied to a running plug-in.
void openForEditing(Plugin& plugin, const std::vector<std::string>& parameters) {
    if ((plugin.effect()->flags & effFlagsHasEditor) == 0)
        throw Failure("plug-in " + inQuotes(plugin.displayName()) + " has no editor");
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    plugin.dispatch(effSetBlockSize, 0, 512);
    plugin.dispatch(effMainsChanged, 0, 1);
    for (const std::string& text : parameters) applyAssignment(plugin, parseAssignment(text, "--param"));
}

int runEdit(const EditOptions& options) {
    // Every --param is parsed here only to reject a bad one before DISPLAY is checked and the
    // plug-in loaded; the results are dropped and openForEditing parses them again.
    for (const std::string& text : options.parameters) parseAssignment(text, "--param");
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') throw Failure("edit needs an X display, and DISPLAY is not set");
    Host host;
    Plugin plugin(resolvePlugin(options.plugin), host);
    openForEditing(plugin, options.parameters);

    // The snapshot is taken after --param, so only changes made in the editor are printed, each
    // one as soon as its value differs from the last one shown.
    std::vector<float> shown;
    for (int index = 0; index < plugin.parameterCount(); ++index) shown.push_back(plugin.getParameter(index));
    stopRequested = false;
    signal(SIGINT, requestStop);
    signal(SIGTERM, requestStop);
    {
        EditorWindow window(plugin, plugin.displayName());
        std::printf("editing %s (%d x %d); close the window or press Ctrl+C to end\n", plugin.displayName().c_str(),
                    window.editorWidth(), window.editorHeight());
        std::fflush(stdout);
        while (!stopRequested && window.idle()) {
            for (int index = 0; index < plugin.parameterCount(); ++index) {
                const float value = plugin.getParameter(index);
                if (value == shown[std::size_t(index)]) continue;
                shown[std::size_t(index)] = value;
                std::printf("%s = %.6g (%s)\n", plugin.parameterName(index).c_str(), double(value),
                            plugin.parameterDisplay(index).c_str());
            }
            std::fflush(stdout);
            // 33 ms between polls gives the roughly 30 checks a second; a value that changes and
            // changes back within one sleep is never printed.
            std::this_thread::sleep_for(std::chrono::milliseconds(33));
        }
    }
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    plugin.dispatch(effMainsChanged, 0, 0);
    if (!options.presetFile.empty()) {
        savePreset(plugin, options.presetFile);
        std::printf("saved %s\n", options.presetFile.c_str());
    }
    return 0;
}

CommandAction defineEdit(CLI::App& command) {
    auto options = std::make_shared<EditOptions>();
    command.add_option("PLUGIN", options->plugin, "Plug-in file, or its name as list finds it")->required();
    command.add_option("--param", options->parameters, "NAME=VALUE set before the editor opens. Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option(
        "--save-preset", options->presetFile,
        "On closing, write the current program (FILE.fxp), every program (FILE.fxb) or the values as text "
        "(any other name); render --preset reads each");
    return [options] { return runEdit(*options); };
}

}  // namespace plughost
