// What an output file being written needs from the system: removal of its
// temporary file when the process is interrupted, and the permissions a new
// file gets. One implementation per platform.
#pragma once

#include <string>

namespace plughost {

// Until stopWatching, an interruption (Ctrl-C, a termination request)
// removes `temporary` before the process ends.
void watchForInterruption(const std::string& temporary);
void stopWatching();

// Gives a file made private to its creator the permissions a new file gets.
void giveNewFileMode(int descriptor);

}  // namespace plughost
