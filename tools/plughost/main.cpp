// plughost: a command-line VST 2 host. The command line is read here; each
// command lives in its own file.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "audio_file.h"
#include "commands.h"
#include "errors.h"

namespace {

using namespace plughost;

// One line on stderr, whatever the message holds.
int fail(int status, const std::string& message) {
    std::string line = message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "plughost: %s\n", line.c_str());
    return status;
}

// An exit that plughost did not decide (a plug-in calling exit, even with
// status 0) must not pass for success. Children started to contain a
// plug-in end as they will: their parent reads how.
pid_t mainProcess = 0;
bool endDecided = false;

void refuseUndecidedExit() {
    if (endDecided || getpid() != mainProcess) return;
    removeUnfinishedOutput();
    std::fflush(stdout);
    std::fprintf(stderr, "plughost: a plug-in ended the process before plughost was done\n");
    std::fflush(stderr);
    _exit(1);
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    mainProcess = getpid();
    std::atexit(refuseUndecidedExit);
    const int status = run(argc, argv);
    endDecided = true;
    return status;
}

namespace {

int run(int argc, char** argv) {
    CLI::App app{"plughost: renders audio files through VST 2 plug-ins, shows what a plug-in offers, lists the\n"
                 "plug-ins installed, measures how fast they run and validates them.",
                 "plughost"};
    app.set_version_flag("--version", std::string("plughost ") + PLUGHOST_VERSION);
    app.require_subcommand(1);
    app.footer("Run plughost COMMAND --help for the options of a command.\n"
               "Exit status: 0 done, 2 the command line is wrong, 1 anything else (a file, a plug-in).");
    std::function<int()> command;

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand("info", "Show a plug-in's identity, programs and parameters");
    infoCommand->add_option("PLUGIN", info.plugin, "Plug-in file, or its name as list finds it")->required();
    infoCommand->add_flag("--json", info.json, "Print JSON instead of text");
    infoCommand->callback([&] { command = [&] { return runInfo(info); }; });

    ListOptions list;
    CLI::App* listCommand =
        app.add_subcommand("list", "Find plug-ins and load each in its own process; one line per plug-in");
    listCommand->add_option("DIR", list.folders,
                            "Folders to search recursively (default: VST_PATH, ~/.vst, /usr/local/lib/vst, "
                            "/usr/lib/vst)");
    listCommand->add_flag("--json", list.json, "Print JSON instead of text");
    listCommand->add_option("--timeout", list.timeoutSeconds, "Seconds a plug-in may take to load (default 10)");
    listCommand->callback([&] { command = [&] { return runList(list); }; });

    RenderOptions render;
    double renderRate = 0.0, renderTempo = 0.0;
    int renderProgram = 0;
    CLI::App* renderCommand = app.add_subcommand("render", "Render an audio file through a plug-in");
    renderCommand->add_option("PLUGIN", render.plugin, "Plug-in file, or its name as list finds it")->required();
    renderCommand->add_option("IN", render.input, "Input audio file (any format libsndfile reads)")->required();
    renderCommand->add_option("OUT", render.output, "Output file: .wav, .aiff, .flac or .ogg")->required();
    renderCommand
        ->add_option("--param", render.parameters,
                     "NAME=VALUE; NAME is a parameter name or index, VALUE a number 0..1, a display text "
                     "(Type=Squash) or a number with the unit (\"Input Gain=-6dB\"). Repeatable")
        ->take_all()
        ->expected(1);
    renderCommand
        ->add_option("--automate", render.automations,
                     "NAME@TIME=VALUE[,TIME=VALUE...]: changes at exact samples; TIME in seconds (1.5s, 250ms) or "
                     "samples (66150). Repeatable")
        ->take_all()
        ->expected(1);
    renderCommand->add_option("--program", renderProgram, "Program number to select before rendering");
    renderCommand->add_option("--preset", render.preset,
                              "Preset file (as edit --save-preset writes) to apply after --program, before --param");
    renderCommand->add_option("--block", render.blockSize, "Frames per processing call, 1 to 8192 (default 512)");
    renderCommand->add_option("--rate", renderRate, "Sample rate told to the plug-in (default: the file's)");
    renderCommand->add_option("--tail", render.tail,
                              "Seconds of silence after the input, or auto: until the output stays below -90 dBFS "
                              "for a second (30 s at most)");
    renderCommand->add_option("--format", render.format, "Output samples: float, 16 or 24 (default float; FLAC 24)")
        ->check([](const std::string& text) { return text.empty() ? "is empty; use float, 16 or 24" : ""; });
    renderCommand->add_option("--tempo", renderTempo, "Tempo of the transport in BPM (default 120)");
    renderCommand->add_option("--time-signature", render.timeSignature, "Time signature N/D (default 4/4)");
    renderCommand
        ->add_option("--cc", render.controlChanges,
                     "TIME:CONTROLLER=VALUE: a MIDI control change on channel 1. Repeatable")
        ->take_all()
        ->expected(1);
    renderCommand
        ->add_option("--program-change", render.programChanges, "TIME:N: a MIDI program change on channel 1. Repeatable")
        ->take_all()
        ->expected(1);
    renderCommand->add_option("--midi-file", render.midiFile, "Standard MIDI File whose events the plug-in receives");
    renderCommand->add_flag("--accumulate", render.accumulate,
                            "Call the accumulating process into zeroed outputs instead of processReplacing");
    renderCommand->add_flag("--zero-non-finite", render.zeroNonFinite,
                            "Render NaN and infinite input samples as 0 instead of refusing the input");
    renderCommand->add_flag("--quiet", render.quiet, "No progress bar and no warnings");
    renderCommand->callback([&] {
        if (renderCommand->count("--rate") > 0) render.sampleRate = renderRate;
        if (renderCommand->count("--tempo") > 0) render.tempo = renderTempo;
        if (renderCommand->count("--program") > 0) render.program = renderProgram;
        command = [&] { return runRender(render); };
    });

    BenchOptions bench;
    CLI::App* benchCommand =
        app.add_subcommand("bench", "Measure plug-ins on noise and on silence after a loud burst, side by side");
    benchCommand->add_option("PLUGIN", bench.plugins, "Plug-in files or names")->required();
    benchCommand->add_option("--seconds", bench.seconds, "Seconds of audio per repeat (default 10)");
    benchCommand->add_option("--rate", bench.sampleRate, "Sample rate (default 44100)");
    benchCommand->add_option("--block", bench.blockSize, "Frames per processing call (default 512)");
    benchCommand->add_option("--repeats", bench.repeats, "Repeats; min and median are reported (default 5)");
    benchCommand
        ->add_option("--param", bench.parameters,
                     "NAME=VALUE set on every plug-in before measuring, as for render. Repeatable")
        ->take_all()
        ->expected(1);
    benchCommand->add_option("--glide", bench.glide,
                             "A parameter set to 0.25 and 0.75 at alternate blocks, so a smoothed one never settles");
    benchCommand->add_flag("--json", bench.json, "Print JSON instead of text");
    benchCommand->callback([&] { command = [&] { return runBench(bench); }; });

    ValidateOptions validate;
    CLI::App* validateCommand = app.add_subcommand(
        "validate", "Check plug-ins from the host side at a strictness from 1 to 10; exit status 1 if any check fails");
    validateCommand->add_option("PLUGIN", validate.plugins, "Plug-in files or names")->required();
    validateCommand->add_option("--strictness", validate.strictness,
                                "1 to 10: which checks run and how hard (default 5; see docs/plughost.md)");
    validateCommand->add_option("--seconds", validate.seconds,
                                "Seconds each check may take before it counts as hanging (default 60)");
    validateCommand
        ->add_option("--only", validate.only, "Run only this check or group (by name, e.g. threads). Repeatable")
        ->take_all()
        ->expected(1);
    validateCommand->add_flag("--json", validate.json, "Print JSON instead of text");
    validateCommand->callback([&] { command = [&] { return runValidate(validate); }; });

    EditOptions edit;
    CLI::App* editCommand = app.add_subcommand("edit", "Open a plug-in's editor in a window and print what it changes");
    editCommand->add_option("PLUGIN", edit.plugin, "Plug-in file, or its name as list finds it")->required();
    editCommand->add_option("--param", edit.parameters, "NAME=VALUE set before the editor opens. Repeatable")
        ->take_all()
        ->expected(1);
    editCommand->add_option("--save-preset", edit.presetFile,
                            "On closing, write the parameter values to this preset file (render --preset reads it)");
    editCommand->callback([&] { command = [&] { return runEdit(edit); }; });

    ScreenshotOptions screenshot;
    CLI::App* screenshotCommand =
        app.add_subcommand("screenshot", "Open a plug-in's editor (on Xvfb without a display) and save it as PNG");
    screenshotCommand->add_option("PLUGIN", screenshot.plugin, "Plug-in file, or its name as list finds it")
        ->required();
    screenshotCommand->add_option("OUT", screenshot.output, "PNG file to write")->required();
    screenshotCommand->add_option("--param", screenshot.parameters, "NAME=VALUE set before the editor opens. Repeatable")
        ->take_all()
        ->expected(1);
    screenshotCommand->add_option("--click", screenshot.clicks, "X,Y: press and release there, in editor pixels. Repeatable")
        ->take_all()
        ->expected(1);
    screenshotCommand->add_flag("--size", screenshot.printSize, "Print the editor's size (W x H) first");
    screenshotCommand->callback([&] { command = [&] { return runScreenshot(screenshot); }; });

    // CLI11 would only say that a command is missing; name the one it got.
    std::string names;
    bool known = false;
    const std::string first = argc >= 2 ? argv[1] : "";
    const auto subcommands = app.get_subcommands([](CLI::App*) { return true; });
    for (std::size_t i = 0; i < subcommands.size(); ++i) {
        const std::string& name = subcommands[i]->get_name();
        names += (i == 0 ? "" : i + 1 == subcommands.size() ? " or " : ", ") + name;
        known = known || name == first;
    }
    if (argc < 2) return fail(2, "no command given; use " + names + " (see plughost --help)");
    if (!first.empty() && first[0] != '-' && !known)
        return fail(2, "unknown command '" + first + "'; use " + names + " (see plughost --help)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        return fail(2, error.what());
    }
    try {
        return command();
    } catch (const UsageError& error) {
        return fail(2, error.what());
    } catch (const Failure& error) {
        return fail(1, error.what());
    } catch (const std::exception& error) {
        return fail(1, error.what());
    }
}

}  // namespace
