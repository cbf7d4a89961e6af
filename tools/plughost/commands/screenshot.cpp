// plughost screenshot: opens a plug-in's editor (on a private Xvfb when no
// display is set), presses where asked, idles until drawn and writes a PNG.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "cli/errors.h"
#include "cli/text.h"
#include "commands/commands.h"
#include "editor/editor_window.h"
#include "editor/virtual_display.h"
#include "formats/vst2/host.h"
#include "plugin/parameter_value.h"
#include "plugin/plugin.h"
#include "plugin/plugin_search.h"

namespace plughost {

void openForEditing(Plugin& plugin, const std::vector<std::string>& parameters);

namespace {

struct Click {
    int x, y;
};

// sscanf returns 2 only when X,Y is followed by nothing, because %c catches any trailing
// character: "10,20" gives 2, "10,20px" gives 3 and "10" gives 1. Negative values are rejected
// here, and values beyond the editor's size are rejected later.
Click parseClick(const std::string& text) {
    int x = 0, y = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &end) != 2 || x < 0 || y < 0)
        throw UsageError("--click " + inQuotes(text) + " is not X,Y in editor pixels");
    return {x, y};
}

// Each pass idles once and then sleeps 20 ms, so 15 passes take at least 300 ms. A closed window
// does not end the loop.
void idleFor(EditorWindow& window, int passes) {
    for (int pass = 0; pass < passes; ++pass) {
        window.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

// Every --click and --param text is parsed before the plug-in loads, so a usage error stops the
// command before any plug-in code runs.
int runScreenshot(const ScreenshotOptions& options) {
    std::vector<Click> clicks;
    for (const std::string& text : options.clicks) clicks.push_back(parseClick(text));
    for (const std::string& text : options.parameters) parseAssignment(text, "--param");
    Host host;
    Plugin plugin(resolvePlugin(options.plugin), host);
    openForEditing(plugin, options.parameters);

    // Declared outside the window's block, so Xvfb stays up until the function returns, after the
    // window is gone.
    std::unique_ptr<VirtualDisplay> virtualDisplay;
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        virtualDisplay = std::make_unique<VirtualDisplay>();
        if (virtualDisplay->display().empty()) throw Failure("no display is set and Xvfb could not be started");
        // EditorWindow opens the display named by DISPLAY, so it has to be set before the window
        // is created.
        setenv("DISPLAY", virtualDisplay->display().c_str(), 1);
    }
    Image image;
    {
        // The block ends the window, and with it the editor (effEditClose), before the plug-in is
        // dispatched effMainsChanged.
        EditorWindow window(plugin, plugin.displayName());
        if (options.printSize) std::printf("%d x %d\n", window.editorWidth(), window.editorHeight());
        idleFor(window, 15);
        for (const Click& click : clicks) {
            // When the editor reported no size, width and height are 0 and every click fails here.
            if (click.x >= window.editorWidth() || click.y >= window.editorHeight())
                throw Failure("--click " + std::to_string(click.x) + "," + std::to_string(click.y) +
                              " lies outside the editor (" + std::to_string(window.editorWidth()) + " x " +
                              std::to_string(window.editorHeight()) + ")");
            window.click(click.x, click.y);
            idleFor(window, 10);
        }
        image = window.capture();
    }
    // In VST2, effMainsChanged with a value of 0 suspends the plug-in.
    plugin.dispatch(effMainsChanged, 0, 0);
    writePng(options.output, image);
    std::printf("wrote %s (%d x %d)\n", options.output.c_str(), image.width, image.height);
    return 0;
}

CommandAction defineScreenshot(CLI::App& command) {
    // Shared so the returned action still holds the options that CLI11 fills in while it parses.
    auto options = std::make_shared<ScreenshotOptions>();
    command.add_option("PLUGIN", options->plugin, "Plug-in file, or its name as list finds it")->required();
    command.add_option("OUT", options->output, "PNG file to write")->required();
    // take_all keeps the value of every occurrence, and expected(1) makes each occurrence take
    // exactly one value.
    command.add_option("--param", options->parameters, "NAME=VALUE set before the editor opens. Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option("--click", options->clicks, "X,Y: press and release there, in editor pixels. Repeatable")
        ->take_all()
        ->expected(1);
    command.add_flag("--size", options->printSize, "Print the editor's size (W x H) first");
    return [options] { return runScreenshot(*options); };
}

}  // namespace plughost
