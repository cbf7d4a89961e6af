// The man page and the bash completion of plughost, made from the parser
// that the command table builds for --help, so the three never drift apart.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace plughost {

// roff for man(1): every command of the table with its options.
std::string manPage(CLI::App& app, const std::string& version);

// A bash completion script: commands, their options, files, and the
// parameter names of the plug-in on the line after --param, --automate and
// --glide (asked of plughost --parameter-names).
std::string bashCompletion(CLI::App& app);

// The plug-in's parameter names, one a line, for the completion.
int printParameterNames(const std::string& plugin);

}  // namespace plughost
