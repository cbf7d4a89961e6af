// What an output file being written needs from the system: removal of its
// temporary file when the process is interrupted, the permissions a new file
// gets, and the rename that puts the finished file in place. One
// implementation per platform.
#pragma once

#include <string>

namespace plughost {

// Until stopWatching, an interruption (Ctrl-C, a termination request)
// removes `temporary` before the process ends.
void watchForInterruption(const std::string& temporary);
void stopWatching();

// Gives a file made private to its creator the permissions a new file gets.
void giveNewFileMode(int descriptor);

// Renames `from` to `to`, replacing a file already there in one step, as a
// second render of the same output must. False with errno set on failure.
bool replaceFile(const std::string& from, const std::string& to);

}  // namespace plughost
