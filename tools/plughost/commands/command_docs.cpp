/*
 * Builds two texts from the CLI11 command definitions, a roff man page and a bash completion
 * script, and prints the parameter names of one plug-in. Both generators walk commandTable() in
 * order and look each entry up as a subcommand of app, so the entries and the registered
 * subcommands must match by name. Options are split into positionals (arguments in the man page)
 * and the rest; takesValue decides whether an option gets a type name in the page and whether
 * completion stays silent after it. The completion script calls back into plughost with
 * --parameter-names, which printParameterNames answers one name per line.
 */
#include "commands/command_docs.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <vector>

#include "cli/text.h"
#include "commands/commands.h"
#include "formats/vst2/host.h"
#include "plugin/plugin.h"
#include "plugin/plugin_output.h"
#include "plugin/plugin_search.h"
#include "process/scan.h"

namespace plughost {

namespace {

// Text as roff shows it: backslashes and dashes kept, no line read as a
// request.
std::string roff(const std::string& text) {
    // A '.' or '\'' at a line start gets a "\&" prefix so roff does not read a request; "\"
    // becomes "\e" and "-" becomes "\-". ".a-b" becomes "\&.a\-b".
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        // The first character of the text counts as a line start too.
        lineStart = c == '\n';
    }
    return out;
}

// Flags expect at most zero items, so they take no value.
bool takesValue(const CLI::Option* option) { return option->get_items_expected_max() > 0; }

std::vector<const CLI::Option*> optionsOf(const CLI::App* command) {
    return command->get_options([](const CLI::Option* option) { return !option->get_positional(); });
}

// Joins with single spaces and no quoting.
std::string shellWords(const std::vector<std::string>& words) {
    std::string joined;
    for (const auto& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

}  // namespace

std::string manPage(CLI::App& app, const std::string& version) {
    // The version goes in the fourth .TH field; the date field is left empty.
    std::string page = ".TH PLUGHOST 1 \"\" \"" + roff(version) + "\" \"User Commands\"\n";
    page += ".SH NAME\nplughost \\- command\\-line VST 2 host\n";
    page += ".SH SYNOPSIS\n.B plughost\n.I COMMAND\n[\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n";
    page += ".SH DESCRIPTION\n" + roff(app.get_description()) + "\n";
    page += ".SH COMMANDS\n";
    for (const Command& entry : commandTable()) {
        const CLI::App* command = app.get_subcommand(entry.name);
        std::string usage;
        for (const CLI::Option* option :
             command->get_options([](const CLI::Option* option) { return option->get_positional(); }))
            usage += " " + option->get_name(true);
        // Positional names form the usage after the command name, then each is described with .TP
        // and .I.
        page += ".SS \"" + std::string(entry.name) + roff(usage) + "\"\n" + roff(entry.summary) + "\n";
        for (const CLI::Option* option :
             command->get_options([](const CLI::Option* option) { return option->get_positional(); }))
            page += ".TP\n.I " + roff(option->get_name(true)) + "\n" + roff(option->get_description()) + "\n";
        for (const CLI::Option* option : optionsOf(command)) {
            // Every name of the option, followed by its type name in italics when it takes a
            // value.
            page += ".TP\n.B " + roff(option->get_name(false, true));
            if (takesValue(option)) page += " \\fI" + roff(option->get_type_name()) + "\\fR";
            page += "\n" + roff(option->get_description()) + "\n";
        }
    }
    page += ".SH EXIT STATUS\n0 done, 2 the command line is wrong, 1 anything else (a file, a plug-in).\n";
    page += ".SH SEE ALSO\nThe full guide, docs/plughost.md, in the source tree.\n";
    return page;
}

// Each command gets a case arm listing all its long options and the valued ones. The valued list
// is padded with spaces so that *" $prev "* matches only whole names. After a valued option,
// completion offers nothing, except for --sidechain, --preset and --midi-file, which complete file
// names; --param, --automate and --glide ask plughost --parameter-names about the first non-option
// word after the command, with backslashes removed.
std::string bashCompletion(CLI::App& app) {
    std::vector<std::string> commands;
    std::string perCommand;
    for (const Command& entry : commandTable()) {
        commands.push_back(entry.name);
        const CLI::App* command = app.get_subcommand(entry.name);
        std::vector<std::string> withValue, all;
        for (const CLI::Option* option : optionsOf(command)) {
            for (const auto& name : option->get_lnames()) {
                all.push_back("--" + name);
                if (takesValue(option)) withValue.push_back("--" + name);
            }
        }
        perCommand += "        " + std::string(entry.name) + ") options=\"" + shellWords(all) + "\" valued=\" " +
                      shellWords(withValue) + " \" ;;\n";
    }
    return "# bash completion for plughost: made by plughost --write-bash-completion from the command table\n"
           "_plughost() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    if [[ $COMP_CWORD -eq 1 ]]; then\n"
           "        COMPREPLY=($(compgen -W \"" +
           shellWords(commands) +
           " --help --version\" -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    local options valued\n"
           "    case ${COMP_WORDS[1]} in\n" +
           perCommand +
           "        *) return ;;\n"
           "    esac\n"
           "    case $prev in\n"
           "        --param|--automate|--glide)\n"
           "            # Parameter names of the first plug-in on the line.\n"
           "            local word plugin=\n"
           "            for word in \"${COMP_WORDS[@]:2:COMP_CWORD-2}\"; do\n"
           "                [[ $word == -* || -n $plugin ]] && continue\n"
           "                plugin=${word//\\\\/}\n"
           "            done\n"
           "            [[ -n $plugin ]] || return\n"
           "            local IFS=$'\\n' names\n"
           "            names=$(\"${COMP_WORDS[0]}\" --parameter-names \"$plugin\" 2>/dev/null)\n"
           "            COMPREPLY=($(compgen -W \"$names\" -- \"${cur//\\\\/}\"))\n"
           "            compopt -o nospace 2>/dev/null\n"
           "            return ;;\n"
           "    esac\n"
           "    if [[ $valued == *\" $prev \"* && $prev != --sidechain && $prev != --preset && $prev != --midi-file "
           "]]; "
           "then\n"
           "        return\n"
           "    fi\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
           "    else\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o filenames -o bashdefault -F _plughost plughost\n";
}

// The plug-in, its host and the output redirection all end with the inner block, so the names
// print only after the plug-in is gone. Names are trimmed, one per line.
int printParameterNames(const std::string& name) {
    std::vector<std::string> names;
    {
        // What the plug-in prints stays off the names.
        const PluginOutputToStderr keepNamesClean(true);
        const std::string path = resolvePlugin(name);
        loadInChildFirst(path);
        Host host;
        Plugin plugin(path, host);
        for (int index = 0; index < plugin.parameterCount(); ++index)
            names.push_back(trim(plugin.parameterName(index)));
    }
    for (const auto& parameter : names) std::printf("%s\n", parameter.c_str());
    return 0;
}

}  // namespace plughost
