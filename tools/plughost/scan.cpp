/*
 * Loads a plug-in in a forked child and waits, under a deadline, for its one-line JSON answer on a
 * pipe. The child silences its standard streams, writes a report or a problem, lets the plug-in
 * close, and exits; the parent reads until the pipe closes, then reaps the child and turns a
 * timeout, a signal, an unexpected exit, an unreadable answer or a reported problem into
 * ScanResult.problem.
 */
#include "scan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include "errors.h"
#include "host.h"
#include "plugin.h"
#include "text.h"

namespace plughost {

namespace {

using Clock = std::chrono::steady_clock;

// A failed or zero-length write drops the rest, so the answer may arrive cut short and then fail
// to parse.
void writeAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

// In the child: load, report on the pipe, then close the plug-in. Nothing the
// plug-in prints reaches the terminal.
[[noreturn]] void scanHere(const std::string& path, int answer) {
    // If /dev/null cannot be opened, the child keeps the parent's streams.
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
        dup2(nothing, STDIN_FILENO);
        dup2(nothing, STDOUT_FILENO);
        dup2(nothing, STDERR_FILENO);
    }
    try {
        Host host;
        Plugin plugin(path, host);
        nlohmann::json json = toJson(gatherReport(plugin, false));
        json["ok"] = true;
        writeAll(answer, json.dump() + "\n");
        // The plug-in is closed before the pipe, so a crash in effClose shows.
    } catch (const std::exception& error) {
        writeAll(answer, nlohmann::json{{"ok", false}, {"problem", error.what()}}.dump() + "\n");
    }
    // By here plug-in and host have gone out of scope, so a crash while closing happens with the
    // pipe still open.
    close(answer);
    // _exit skips the atexit handlers and stdio buffers copied from the parent.
    _exit(0);
}

std::string signalText(int signalNumber) {
    const char* name = strsignal(signalNumber);
    // Example: 11 gives "signal 11, " followed by the system's name for it.
    return "signal " + std::to_string(signalNumber) + (name != nullptr ? std::string(", ") + name : "");
}

}  // namespace

ScanResult scanInChild(const std::string& path, double timeoutSeconds) {
    ScanResult result;
    result.path = path;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    // Buffered output is flushed before forking so the child holds no copy that could be written
    // twice.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    }
    if (child == 0) {
        close(pipeEnds[0]);
        scanHere(path, pipeEnds[1]);
    }
    // With its own write end closed, the parent's read returns 0 once the child closes its end or
    // dies.
    close(pipeEnds[1]);

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    std::string answer;
    bool pipeOpen = true;
    int status = 0;
    bool exited = false;
    while (Clock::now() < deadline) {
        if (pipeOpen) {
            // left rounds down and may be 0; poll waits at least 1 ms so the loop does not spin.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd poller{pipeEnds[0], POLLIN, 0};
            if (poll(&poller, 1, static_cast<int>(std::max<long long>(1, left))) > 0) {
                char buffer[4096];
                const ssize_t count = read(pipeEnds[0], buffer, sizeof buffer);
                // EINTR keeps the pipe open for another read; end of file or any other error stops
                // reading, after which the loop polls waitpid every 2 ms.
                if (count > 0)
                    answer.append(buffer, static_cast<std::size_t>(count));
                else if (count == 0 || errno != EINTR)
                    pipeOpen = false;
            }
            continue;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    close(pipeEnds[0]);
    if (!exited) {
        // A child still running at the deadline is killed and then reaped so it does not linger as
        // a zombie.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        result.problem = "plug-in " + inQuotes(path) + " did not finish loading within " +
                         std::to_string(static_cast<int>(timeoutSeconds + 0.5)) + " s (hangs; stopped)";
        return result;
    }

    nlohmann::json json;
    // parse with exceptions off returns a discarded value instead of throwing, so an unparsable
    // answer counts as none.
    const bool answered = !answer.empty() && (json = nlohmann::json::parse(answer, nullptr, false), !json.is_discarded());
    // The answer is written before the plug-in closes, so a signal after a readable answer means
    // the crash came while closing; without one, while loading.
    if (WIFSIGNALED(status)) {
        result.problem = "plug-in " + inQuotes(path) + " crashed " + (answered ? "while closing" : "while loading") +
                         " (" + signalText(WTERMSIG(status)) + ")";
        return result;
    }
    // The child exits 0 after answering, so no answer or another status means the plug-in ended
    // the process itself; -1 stands for a status with no exit code.
    if (!answered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        result.problem = "plug-in " + inQuotes(path) + " ended its process while loading (exit status " +
                         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return result;
    }
    if (!json.value("ok", false)) {
        // A problem the child caught is passed on as it reported it.
        result.problem = json.value("problem", "unknown problem");
        return result;
    }
    result.ok = true;
    result.report = reportFromJson(json);
    return result;
}

}  // namespace plughost
