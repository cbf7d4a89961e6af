// Windows has no fork: the command runs in plughost's own process and
// nothing is noted, so a plug-in that crashes there ends plughost and one
// that hangs while closing is not stopped, as before there was a watcher.
#include "process/watched.h"

namespace plughost::watched {

namespace detail {
Board* board = nullptr;
void noteProcessing(int, int64_t) {}
}  // namespace detail

int run(const std::function<int()>& command) { return command(); }
void prepare() {}
void setFormat(double, int, int) {}
void name(int, const std::string&) {}
void doing(int, Doing) {}
void setUnfinishedOutput(const char*) {}
std::string crashLine(int signal) { return "crashed (signal " + std::to_string(signal) + ")"; }
std::string pluginName(int) { return ""; }
bool closingTooLong(std::string&) { return false; }
void removeUnfinishedOutput() {}

}  // namespace plughost::watched
