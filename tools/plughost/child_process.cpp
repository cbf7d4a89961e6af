/*
 * Runs a piece of work in a forked child and collects what it writes to a pipe, and optionally its
 * stderr, until the child ends or a deadline passes. The parent polls the open pipes until each
 * reaches end of file, then checks every 2 ms whether the child has exited. At the deadline it
 * kills and reaps the child and reports a timeout. ChildOutcome holds the collected text and how
 * the child ended, which trouble turns into words.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "errors.h"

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

// Retries a write cut short by a signal and carries on after partial writes; on any other error or
// a zero-byte write it stops quietly, leaving the rest unwritten.
void writeAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

std::string signalText(int signalNumber) {
    const char* name = strsignal(signalNumber);
    // The number always appears; ", " and the system's name for the signal follow only when
    // strsignal gives one.
    return "signal " + std::to_string(signalNumber) + (name != nullptr ? std::string(", ") + name : "");
}

std::string ChildOutcome::trouble() const {
    // A timeout is reported ahead of the signal that killed the child; an empty text means the
    // child ended with status 0.
    if (timedOut) return "hangs";
    if (signal != 0) return "crashed (" + signalText(signal) + ")";
    if (exitStatus != 0) return "ended its process (exit status " + std::to_string(exitStatus) + ")";
    return "";
}

ChildOutcome runInChild(const std::function<void(int answerPipe)>& work, double timeoutSeconds, bool keepErrors) {
    int answerEnds[2], errorEnds[2] = {-1, -1};
    if (pipe(answerEnds) != 0) throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    if (keepErrors && pipe(errorEnds) != 0) {
        closeBoth(answerEnds);
        throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    // Flushed before fork so buffered output is not written twice, once by each process.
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
        // stdin and stdout go to /dev/null, and stderr does too unless it is kept through the
        // error pipe.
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
        // _exit skips exit handlers and stream flushing, which belong to the parent's copy of the
        // program.
        _exit(0);
    }
    // The parent closes its copies of the write ends, so its reads see end of file once the child
    // has closed its own.
    close(answerEnds[1]);
    if (keepErrors) close(errorEnds[1]);

    ChildOutcome outcome;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    int descriptors[2] = {answerEnds[0], keepErrors ? errorEnds[0] : -1};
    std::string* sinks[2] = {&outcome.answer, &outcome.errors};
    int status = 0;
    bool exited = false;
    while (Clock::now() < deadline) {
        pollfd pollers[2];
        nfds_t count = 0;
        for (int i = 0; i < 2; ++i)
            if (descriptors[i] >= 0) pollers[count++] = pollfd{descriptors[i], POLLIN, 0};
        if (count > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // The poll waits until the deadline, but at least 1 ms. A timeout or an interrupted
            // poll goes back to the deadline check.
            if (poll(pollers, count, static_cast<int>(std::max<long long>(1, left))) <= 0) continue;
            for (nfds_t p = 0; p < count; ++p) {
                if (pollers[p].revents == 0) continue;
                const int which = pollers[p].fd == descriptors[0] ? 0 : 1;
                char buffer[4096];
                const ssize_t got = read(descriptors[which], buffer, sizeof buffer);
                if (got > 0) {
                    // The answer is kept whole. Stderr stops growing past kMostErrorBytes but is
                    // still read, so the child never blocks on a full pipe.
                    if (which == 0 || sinks[which]->size() < kMostErrorBytes)
                        sinks[which]->append(buffer, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close(descriptors[which]);
                    descriptors[which] = -1;
                }
            }
            continue;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int descriptor : descriptors)
        if (descriptor >= 0) close(descriptor);
    // Past the deadline the child is killed and reaped so that no zombie process remains; its
    // status is not reported.
    if (!exited) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        outcome.timedOut = true;
        return outcome;
    }
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    return outcome;
}

}  // namespace plughost
