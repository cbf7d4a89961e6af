// Runs a piece of work in a forked child process with a time limit, so that
// a plug-in that crashes, ends the process or hangs cannot take plughost down
// with it. The child talks back through a pipe; its stderr may be kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plughost {

struct ChildOutcome {
    std::string answer;  // everything the child wrote to its pipe
    std::string errors;  // what it wrote to stderr, when kept
    bool timedOut = false;
    int signal = 0;             // the signal that ended it, or 0
    int exitStatus = -1;        // its exit status when it exited
    double seconds = 0.0;       // from its start to its end
    double quietSeconds = 0.0;  // from the last thing it wrote to its pipe to its end
    bool exitedNormally() const { return !timedOut && signal == 0 && exitStatus == 0; }
    // "crashed (signal 11, Segmentation fault)", "ended its process (exit
    // status 3)", "hangs" or "" for a normal end.
    std::string trouble() const;
};

// Calls work(pipe) in a child with stdin and stdout on /dev/null, and stderr
// kept for the outcome (keepErrors) or dropped. The child ends with status 0
// when work returns. A child still running after timeoutSeconds is killed.
// With endOnAnswer, a child is stopped as soon as it has written a whole
// line, and that counts as a normal end: for work whose answer is all that
// matters, not what the plug-in does after it (such as closing).
ChildOutcome runInChild(const std::function<void(int answerPipe)>& work, double timeoutSeconds, bool keepErrors = false,
                        bool endOnAnswer = false);

// Runs each piece of work as runInChild does, at most `jobs` children at a
// time, and gives their outcomes in the order of works. Every fork happens
// on the calling thread, which starts no other: a child of a process whose
// other threads hold a lock (a sanitizer's allocator, stdio) would wait on
// it for ever.
std::vector<ChildOutcome> runInChildren(const std::vector<std::function<void(int answerPipe)>>& works,
                                        double timeoutSeconds, unsigned jobs, bool keepErrors = false);

// Writes all of text to a descriptor, retrying short writes.
void writeAll(int descriptor, const std::string& text);

std::string signalText(int signalNumber);

}  // namespace plughost
