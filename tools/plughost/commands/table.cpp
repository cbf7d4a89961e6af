// The command table: every plughost command with its one-line summary.
#include <vector>

#include "commands/commands.h"

namespace plughost {

// Built once, on the first call, in this order. The edit and screenshot entries exist only when
// PLUGHOST_WITHOUT_EDITORS is zero or undefined.
const std::vector<Command>& commandTable() {
    static const std::vector<Command> commands = {
        {"info", "Show a plug-in's identity, programs and parameters", defineInfo},
        {"list", "Find plug-ins, each loaded in its own process unless cached; one line per plug-in", defineList},
        {"render", "Render an audio file, or MIDI alone, through a plug-in or a chain of them", defineRender},
        {"bench", "Measure plug-ins on noise and on silence after a loud burst, side by side", defineBench},
        {"validate", "Check plug-ins from the host side at a strictness from 1 to 10; exit status 1 if any check fails",
         defineValidate},
#if !PLUGHOST_WITHOUT_EDITORS  // editors open in X11 windows
        {"edit", "Open a plug-in's editor in a window and print what it changes", defineEdit},
        {"screenshot", "Open a plug-in's editor (on Xvfb without a display) and save it as PNG", defineScreenshot},
#endif
    };
    // The reference stays valid for the rest of the program, since the vector is a function-local
    // static.
    return commands;
}

}  // namespace plughost
