// A command run in a child process that plughost's own process watches, so
// that a plug-in that crashes while processing or closing, or hangs while
// closing, ends the command with one line instead of taking plughost down.
// The child keeps, in memory both processes share, which plug-in it is busy
// with and how; the parent reads that when the child ends badly, removes
// the unfinished output and names what happened.
//
// Where there is no fork (Windows) the command runs in plughost's own
// process and every note below is a no-op: a crash there still ends
// plughost, as it always did.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plughost::watched {

enum class Doing : int { nothing, loading, settingUp, switchingOn, processing, switchingOff, closing };

// How long a plug-in may take to close before it counts as hanging.
inline constexpr double kCloseLimitSeconds = 10.0;

// Runs command in a watched child and gives its exit status; its UsageError
// and Failure are thrown again here. A child ended by a crash throws Failure
// with the line naming the plug-in, what it was doing and the signal; one
// ended by Ctrl-C or a termination request ends this process the same way;
// one that exits on its own (a plug-in calling exit) throws Failure. The
// unfinished output is removed in every such case.
int run(const std::function<int()>& command);

// Readies the shared record for the children forked after this call, for a
// command that watches children of its own (bench, one per plug-in); resets
// what an earlier child left in it.
void prepare();

// What the child is doing, noted where the parent can read it. Each is a
// few stores into shared memory and nothing when nothing watches; only
// `processing` is meant for the audio path.
void setFormat(double sampleRate, int blockSize, int plugins);
void name(int slot, const std::string& plugin);  // slot from 0, in chain order
void doing(int slot, Doing what);
inline void processing(int slot, int64_t frame);
// The temporary file an output is written to until it is complete, or null.
void setUnfinishedOutput(const char* path);

// For a watcher: "plug-in 'NAME' crashed while processing at 48000 Hz in
// blocks of 512, at frame 1024 (signal 6, Aborted)", from what the child
// last noted.
std::string crashLine(int signal);
// The name the child last noted for the plug-in in slot, or "".
std::string pluginName(int slot);
// True when the child noted closing more than kCloseLimitSeconds ago, with
// the line naming the plug-in.
bool closingTooLong(std::string& line);
// Removes the unfinished output the child noted, if any.
void removeUnfinishedOutput();

namespace detail {
struct Board;
extern Board* board;
void noteProcessing(int slot, int64_t frame);
}  // namespace detail

inline void processing(int slot, int64_t frame) {
    if (detail::board != nullptr) detail::noteProcessing(slot, frame);
}

}  // namespace plughost::watched
