// plughost: a command-line host for VST 2 and LV2 plug-ins. The command line is built from the
// command table; each command lives in its own file under commands/.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_file.h"
#include "cli/errors.h"
#include "commands/command_docs.h"
#include "commands/commands.h"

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

// "info, list, ... or screenshot", for the messages about a missing or unknown
// command.
std::string commandNames() {
    const auto& commands = commandTable();
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
        names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + std::string(commands[i].name);
    return names;
}

bool isCommand(const std::string& word) {
    for (const Command& command : commandTable())
        if (word == command.name) return true;
    return false;
}

// Runs the command, turning its errors into the exit statuses the help names.
int runReporting(const CommandAction& action) {
    try {
        return action();
    } catch (const UsageError& error) {
        return fail(2, error.what());
    } catch (const Failure& error) {
        return fail(1, error.what());
    } catch (const std::exception& error) {
        return fail(1, error.what());
    }
}

int run(int argc, char** argv) {
    CLI::App app{
        "plughost: renders audio files through VST 2 and LV2 plug-ins, shows what a plug-in offers, lists the\n"
        "plug-ins installed, measures how fast they run and validates them.",
        "plughost"};
    app.set_version_flag("--version", std::string("plughost ") + PLUGHOST_VERSION);
    app.require_subcommand(1);
    // Options are --name on every platform: a path starting with "/" is a path.
    app.allow_windows_style_options(false);
    app.footer(
        "Run plughost COMMAND --help for the options of a command.\n"
        "Exit status: 0 done, 2 the command line is wrong, 1 anything else (a file, a plug-in).");
    std::vector<std::pair<CLI::App*, CommandAction>> actions;
    for (const Command& command : commandTable()) {
        CLI::App* parser = app.add_subcommand(command.name, command.summary);
        actions.emplace_back(parser, command.define(*parser));
    }

    // The man page and completion are written from this parser at build
    // time; the completion asks for parameter names. None is in --help.
    const std::string first = argc >= 2 ? argv[1] : "";
    if (argc == 3 && (first == "--write-man-page" || first == "--write-bash-completion")) {
        const std::string text = first == "--write-man-page" ? manPage(app, std::string("plughost ") + PLUGHOST_VERSION)
                                                             : bashCompletion(app);
        std::FILE* file = std::fopen(argv[2], "wb");
        const bool written = file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
        if (file == nullptr || std::fclose(file) != 0 || !written)
            return fail(1, "cannot write '" + std::string(argv[2]) + "'");
        return 0;
    }
    if (argc == 3 && first == "--parameter-names") return runReporting([&] { return printParameterNames(argv[2]); });

    // CLI11 would only say that a command is missing; name the one it got.
    if (argc < 2) return fail(2, "no command given; use " + commandNames() + " (see plughost --help)");
    if (!first.empty() && first[0] != '-' && !isCommand(first))
        return fail(2, "unknown command '" + first + "'; use " + commandNames() + " (see plughost --help)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error);
        return fail(2, error.what());
    }
    for (const auto& [parser, action] : actions)
        if (parser->parsed()) return runReporting(action);
    return fail(2, "no command given; use " + commandNames() + " (see plughost --help)");
}

}  // namespace

int main(int argc, char** argv) {
    mainProcess = getpid();
    std::atexit(refuseUndecidedExit);
    const int status = run(argc, argv);
    endDecided = true;
    return status;
}
