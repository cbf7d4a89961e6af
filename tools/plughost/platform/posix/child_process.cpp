/*
 * Runs work functions in forked child processes and collects what each one writes to its answer
 * pipe, plus its standard error when asked for. runAll starts up to a set number of children with
 * startChild, then loops: it polls their open pipes, reads what is ready with drain, and asks
 * finished whether each child has ended, timed out or already given an answer. Outcomes land at
 * the index of their work, whatever order the children end in. If anything throws, every child
 * still running is killed and reaped before the exception goes on.
 */
#include "process/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/errors.h"

namespace plughost {

namespace {

using Clock = std::chrono::steady_clock;

// Most kept stderr worth holding: a sanitizer report fits easily.
constexpr std::size_t kMostErrorBytes = 1 << 20;

void closeBoth(int ends[2]) {
    close(ends[0]);
    close(ends[1]);
}

}  // namespace

// Retries writes cut short by EINTR and stops without reporting when a write fails or puts no
// bytes out.
void writeAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// For signal 9 this gives "signal 9", then ", " and strsignal's text when strsignal returns one.
std::string signalText(int signalNumber) {
    const char* name = strsignal(signalNumber);
    return "signal " + std::to_string(signalNumber) + (name != nullptr ? std::string(", ") + name : "");
}

// Checks in a fixed order, so a child killed at its deadline reads as "hangs" and not as a crash.
// A child with no trouble gives an empty string.
std::string ChildOutcome::trouble() const {
    if (timedOut) return "hangs";
    if (signal != 0) return "crashed (" + signalText(signal) + ")";
    if (exitStatus != 0) return "ended its process (exit status " + std::to_string(exitStatus) + ")";
    return "";
}

namespace {

// One child started and not yet reaped: its pipes (-1 once closed) and when
// its time is up.
struct RunningChild {
    std::size_t index = 0;
    pid_t pid = -1;
    int descriptors[2] = {-1, -1};  // answer, errors
    Clock::time_point started, deadline, lastAnswer;
    bool endOnAnswer = false;
    ChildOutcome outcome;
};

RunningChild startChild(const std::function<void(int answerPipe)>& work, double timeoutSeconds, bool keepErrors) {
    int answerEnds[2], errorEnds[2] = {-1, -1};
    if (pipe(answerEnds) != 0) throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    if (keepErrors && pipe(errorEnds) != 0) {
        closeBoth(answerEnds);
        throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    // The buffers are flushed before fork so that output still waiting in them is not written a
    // second time by the child.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        closeBoth(answerEnds);
        if (keepErrors) closeBoth(errorEnds);
        throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    if (child == 0) {
        close(answerEnds[0]);
        // The child's standard input and output go to /dev/null. Its standard error does too,
        // unless it is kept, in which case it is pointed at the error pipe.
        const int nothing = open("/dev/null", O_RDWR);
        if (nothing >= 0) {
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDOUT_FILENO);
            if (!keepErrors) dup2(nothing, STDERR_FILENO);
        }
        if (keepErrors) {
            close(errorEnds[0]);
            dup2(errorEnds[1], STDERR_FILENO);
            close(errorEnds[1]);
        }
        work(answerEnds[1]);
        close(answerEnds[1]);
        // _exit ends the child without running the parent's exit handlers or flushing buffers it
        // inherited.
        _exit(0);
    }
    // The parent closes its copies of the writing ends so that its reads see end-of-file once the
    // child closes them or exits.
    close(answerEnds[1]);
    if (keepErrors) close(errorEnds[1]);
    RunningChild running;
    running.pid = child;
    running.descriptors[0] = answerEnds[0];
    running.descriptors[1] = keepErrors ? errorEnds[0] : -1;
    running.started = running.lastAnswer = Clock::now();
    running.deadline =
        running.started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
    return running;
}

// Reads what one pipe has ready; closes it at its end.
void drain(RunningChild& child, int which) {
    // Takes one read per call. The answer is kept whole, while errors stop growing once they reach
    // kMostErrorBytes, which a last read can pass by up to 4095 bytes.
    char buffer[4096];
    const ssize_t got = read(child.descriptors[which], buffer, sizeof buffer);
    if (got > 0) {
        std::string& sink = which == 0 ? child.outcome.answer : child.outcome.errors;
        if (which == 0 || sink.size() < kMostErrorBytes) sink.append(buffer, static_cast<std::size_t>(got));
        if (which == 0) child.lastAnswer = Clock::now();
    } else if (got == 0 || errno != EINTR) {
        close(child.descriptors[which]);
        child.descriptors[which] = -1;
    }
}

// True once the child has ended (or was killed at its deadline), with its
// outcome filled in.
bool finished(RunningChild& child) {
    child.outcome.seconds = std::chrono::duration<double>(Clock::now() - child.started).count();
    child.outcome.quietSeconds = std::chrono::duration<double>(Clock::now() - child.lastAnswer).count();
    const bool pipesOpen = child.descriptors[0] >= 0 || child.descriptors[1] >= 0;
    int status = 0;
    // With endOnAnswer, the first complete line is the result: the child is killed and counted as
    // exiting with status 0.
    if (child.endOnAnswer && child.outcome.answer.find('\n') != std::string::npos) {
        for (int& descriptor : child.descriptors)
            if (descriptor >= 0) close(descriptor), descriptor = -1;
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        child.outcome.exitStatus = 0;
        return true;
    }
    // The deadline is checked before reaping, so a child still running past its time is killed
    // even if its pipes are closed.
    if (Clock::now() >= child.deadline) {
        for (int& descriptor : child.descriptors)
            if (descriptor >= 0) close(descriptor), descriptor = -1;
        kill(child.pid, SIGKILL);
        waitpid(child.pid, &status, 0);
        child.outcome.timedOut = true;
        return true;
    }
    // A child is reaped only after both of its pipes have closed, so no output is left unread.
    if (pipesOpen || waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
    if (WIFSIGNALED(status)) child.outcome.signal = WTERMSIG(status);
    if (WIFEXITED(status)) child.outcome.exitStatus = WEXITSTATUS(status);
    return true;
}

}  // namespace

namespace {

std::vector<ChildOutcome> runAll(const std::vector<std::function<void(int answerPipe)>>& works, double timeoutSeconds,
                                 unsigned jobs, bool keepErrors, bool endOnAnswer) {
    std::vector<ChildOutcome> outcomes(works.size());
    std::vector<RunningChild> running;
    std::size_t next = 0;
    try {
        while (next < works.size() || !running.empty()) {
            // At most max(jobs, 1) children run at once, so a jobs value of 0 still runs them one
            // by one.
            while (running.size() < std::max(jobs, 1u) && next < works.size()) {
                running.push_back(startChild(works[next], timeoutSeconds, keepErrors));
                running.back().index = next++;
                running.back().endOnAnswer = endOnAnswer;
            }
            std::vector<pollfd> pollers;
            std::vector<std::pair<std::size_t, int>> owners;  // child, pipe
            auto wait = Clock::duration::max();
            for (std::size_t c = 0; c < running.size(); ++c) {
                bool pipesOpen = false;
                for (int which = 0; which < 2; ++which)
                    if (running[c].descriptors[which] >= 0) {
                        pollers.push_back(pollfd{running[c].descriptors[which], POLLIN, 0});
                        owners.emplace_back(c, which);
                        pipesOpen = true;
                    }
                // A child with closed pipes is reaped by looking again soon.
                wait = std::min(wait, pipesOpen
                                          ? running[c].deadline - Clock::now()
                                          : std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(2)));
            }
            // The poll waits until the nearest deadline, clamped to between 1 and 1000 ms. A
            // deadline 5 s away waits 1000 ms, and one already past waits 1 ms. A child with both
            // pipes closed cuts the wait to 2 ms.
            const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
            const int ready =
                poll(pollers.data(), pollers.size(), static_cast<int>(std::clamp<long long>(waitMs, 1, 1000)));
            if (ready > 0)
                for (std::size_t p = 0; p < pollers.size(); ++p)
                    if (pollers[p].revents != 0) drain(running[owners[p].first], owners[p].second);
            // Walks backwards so that erasing a finished child does not shift the children still
            // to be checked.
            for (std::size_t c = running.size(); c-- > 0;)
                if (finished(running[c])) {
                    outcomes[running[c].index] = std::move(running[c].outcome);
                    running.erase(running.begin() + static_cast<std::ptrdiff_t>(c));
                }
        }
    } catch (...) {
        // Pipes are closed before the kill, and the blocking waitpid leaves no zombie behind.
        for (RunningChild& child : running) {
            for (int descriptor : child.descriptors)
                if (descriptor >= 0) close(descriptor);
            kill(child.pid, SIGKILL);
            waitpid(child.pid, nullptr, 0);
        }
        throw;
    }
    return outcomes;
}

}  // namespace

std::vector<ChildOutcome> runInChildren(const std::vector<std::function<void(int answerPipe)>>& works,
                                        double timeoutSeconds, unsigned jobs, bool keepErrors) {
    return runAll(works, timeoutSeconds, jobs, keepErrors, false);
}

ChildOutcome runInChild(const std::function<void(int answerPipe)>& work, double timeoutSeconds, bool keepErrors,
                        bool endOnAnswer) {
    // Runs one work with a single job slot and returns its only outcome.
    return runAll({work}, timeoutSeconds, 1, keepErrors, endOnAnswer)[0];
}

}  // namespace plughost
