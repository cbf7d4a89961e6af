// The watched child on POSIX systems: fork, a record in an anonymous shared
// mapping, and a parent that waits for the child through a pidfd (polling
// where the kernel has none) so that it can also stop a plug-in that hangs
// while closing.
#include "process/watched.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>

#include "cli/errors.h"
#include "cli/text.h"
#include "process/child_process.h"

namespace plughost::watched {

namespace detail {

constexpr int kSlots = 64;
constexpr std::size_t kNameBytes = 256;

// Lives in memory shared by the watching process and its child. Atomics
// only where one side reads while the other writes; the rest is written
// before the other side looks.
struct Board {
    std::atomic<int> doing;
    std::atomic<int> slot;
    std::atomic<int64_t> frame;
    std::atomic<int64_t> sinceNs;  // when `doing` was last set
    std::atomic<int> decided;      // the child returned from its command
    std::atomic<int> outputSet;
    int errorKind;  // 0 none, 1 UsageError, 2 Failure
    double sampleRate;
    int blockSize;
    int plugins;
    char message[8192];
    char output[4096];
    char names[kSlots][kNameBytes];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free,
              "the record is shared between processes: its atomics must not hide a lock");

Board* board = nullptr;

void noteProcessing(int slot, int64_t frame) {
    board->slot.store(slot, std::memory_order_relaxed);
    board->frame.store(frame, std::memory_order_relaxed);
    board->doing.store(static_cast<int>(Doing::processing), std::memory_order_relaxed);
}

}  // namespace detail

namespace {

using detail::Board;
using detail::board;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void copyText(char* target, std::size_t size, const std::string& text) {
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

// "plug-in 'NAME'", or "plug-in 2 of 3, 'NAME'," in a chain.
std::string who() {
    const int slot = board->slot.load();
    const bool named = slot >= 0 && slot < detail::kSlots && board->names[slot][0] != '\0';
    const std::string name = named ? inQuotes(board->names[slot]) : "(unnamed)";
    if (board->plugins <= 1) return "plug-in " + name;
    return "plug-in " + std::to_string(slot + 1) + " of " + std::to_string(board->plugins) + ", " + name + ",";
}

std::string formatText() {
    char text[96];
    std::snprintf(text, sizeof text, " at %.10g Hz in blocks of %d", board->sampleRate, board->blockSize);
    return board->sampleRate > 0.0 ? text : "";
}

std::string doingText() {
    switch (static_cast<Doing>(board->doing.load())) {
        case Doing::loading:
            return "while loading";
        case Doing::settingUp:
            return "while being set up" + formatText();
        case Doing::switchingOn:
            return "while being switched on" + formatText();
        case Doing::processing: {
            const int64_t frame = board->frame.load();
            return "while processing" + formatText() + ", at frame " + std::to_string(frame) +
                   (frame < 0 ? " (in the pre-roll)" : "");
        }
        case Doing::switchingOff:
            return "while being switched off";
        case Doing::closing:
            return "while closing";
        case Doing::nothing:
            break;
    }
    return "";
}

// The child's side: runs the command, keeps how it ended for the parent.
[[noreturn]] void runChild(const std::function<int()>& command) {
    int status = 1;
    try {
        status = command();
    } catch (const UsageError& error) {
        board->errorKind = 1;
        copyText(board->message, sizeof board->message, error.what());
        status = 2;
    } catch (const std::exception& error) {
        board->errorKind = 2;
        copyText(board->message, sizeof board->message, error.what());
    } catch (...) {
        board->errorKind = 2;
        copyText(board->message, sizeof board->message, "unknown error");
    }
    board->doing.store(static_cast<int>(Doing::nothing));
    board->decided.store(1);
    // Static destructors and atexit handlers as at any end (and a leak
    // check's exit status in sanitizer builds, which the parent passes on).
    std::exit(status);
}

volatile sig_atomic_t watchedChild = 0;

extern "C" void forwardToChild(int signalNumber) {
    if (watchedChild > 0) kill(static_cast<pid_t>(watchedChild), signalNumber);
}

// Signals that end a command at a person's or the system's request: the
// child ends on them (removing its output), and so does the parent after
// it. One ignored when plughost started stays ignored.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

bool isEndingSignal(int signalNumber) {
    for (int ending : kEndingSignals)
        if (ending == signalNumber) return true;
    return signalNumber == SIGPIPE;
}

// Forwards the ending signals to the child while it runs, so that one sent
// to plughost alone (kill PID, a time-out) also ends the child.
class Forwarding {
public:
    explicit Forwarding(pid_t child) {
        watchedChild = child;
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            struct sigaction forward {};
            forward.sa_handler = forwardToChild;
            sigemptyset(&forward.sa_mask);
            installed[i] = sigaction(kEndingSignals[i], nullptr, &saved[i]) == 0 && saved[i].sa_handler != SIG_IGN &&
                           sigaction(kEndingSignals[i], &forward, nullptr) == 0;
        }
    }
    ~Forwarding() {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
            if (installed[i]) sigaction(kEndingSignals[i], &saved[i], nullptr);
        watchedChild = 0;
    }
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;

private:
    struct sigaction saved[std::size(kEndingSignals)]{};
    bool installed[std::size(kEndingSignals)] = {};
};

// Waits for the child to end; stops it when a plug-in has been closing for
// too long (hangLine then names it). Returns its wait status.
int waitFor(pid_t child, std::string& hangLine) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    int status = 0;
    for (;;) {
        const pid_t got = waitpid(child, &status, WNOHANG);
        if (got == child) break;
        if (got < 0 && errno != EINTR) {
            status = 0;
            break;
        }
        if (closingTooLong(hangLine)) {
            kill(child, SIGKILL);
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        // The pidfd wakes this at the child's end; the time-out only serves
        // the closing limit (and kernels without pidfds).
        if (pidfd >= 0) {
            pollfd ended{pidfd, POLLIN, 0};
            poll(&ended, 1, 250);
        } else {
            const timespec pause{0, 20'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    if (pidfd >= 0) close(pidfd);
    return status;
}

// A progress bar the child left on the terminal would run into the line
// that says how it ended.
void clearProgressLine() {
    if (isatty(STDERR_FILENO) == 1) std::fputs("\r\033[K", stderr);
}

}  // namespace

void prepare() {
    if (board == nullptr) {
        void* memory = mmap(nullptr, sizeof(Board), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
        board = new (memory) Board();
    }
    board->doing.store(static_cast<int>(Doing::nothing));
    board->slot.store(-1);
    board->frame.store(0);
    board->sinceNs.store(0);
    board->decided.store(0);
    board->outputSet.store(0);
    board->errorKind = 0;
    board->sampleRate = 0.0;
    board->blockSize = 0;
    board->plugins = 0;
    board->message[0] = '\0';
    for (auto& name : board->names) name[0] = '\0';
}

int run(const std::function<int()>& command) {
    prepare();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw Failure(std::string("cannot start a child process: ") + std::strerror(errno));
    if (child == 0) runChild(command);

    std::string hangLine;
    int status = 0;
    {
        const Forwarding forwarding(child);
        status = waitFor(child, hangLine);
    }
    if (!hangLine.empty()) {
        removeUnfinishedOutput();
        clearProgressLine();
        throw Failure(hangLine);
    }
    if (WIFSIGNALED(status)) {
        const int signalNumber = WTERMSIG(status);
        removeUnfinishedOutput();
        if (isEndingSignal(signalNumber)) {
            std::fflush(nullptr);
            std::signal(signalNumber, SIG_DFL);
            std::raise(signalNumber);
            _exit(128 + signalNumber);
        }
        clearProgressLine();
        throw Failure(crashLine(signalNumber));
    }
    if (board->decided.load() == 0) {
        removeUnfinishedOutput();
        throw Failure("a plug-in ended the process before plughost was done");
    }
    if (board->errorKind == 1) throw UsageError(board->message);
    if (board->errorKind == 2) throw Failure(board->message);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void setFormat(double sampleRate, int blockSize, int plugins) {
    if (board == nullptr) return;
    board->sampleRate = sampleRate;
    board->blockSize = blockSize;
    board->plugins = plugins;
}

void name(int slot, const std::string& plugin) {
    if (board == nullptr || slot < 0 || slot >= detail::kSlots) return;
    copyText(board->names[slot], detail::kNameBytes, plugin);
}

void doing(int slot, Doing what) {
    if (board == nullptr) return;
    board->slot.store(slot);
    board->sinceNs.store(nowNs());
    board->doing.store(static_cast<int>(what));
}

void setUnfinishedOutput(const char* path) {
    if (board == nullptr) return;
    board->outputSet.store(0);
    if (path == nullptr || std::strlen(path) + 1 > sizeof board->output) return;
    std::memcpy(board->output, path, std::strlen(path) + 1);
    board->outputSet.store(1);
}

std::string crashLine(int signalNumber) {
    const std::string signal = "(" + signalText(signalNumber) + ")";
    if (board == nullptr || static_cast<Doing>(board->doing.load()) == Doing::nothing)
        return "crashed " + signal + " outside any call to a plug-in: in a plug-in's own thread, or in plughost";
    return who() + " crashed " + doingText() + " " + signal;
}

std::string pluginName(int slot) {
    if (board == nullptr || slot < 0 || slot >= detail::kSlots) return "";
    return board->names[slot];
}

bool closingTooLong(std::string& line) {
    if (board == nullptr || static_cast<Doing>(board->doing.load()) != Doing::closing) return false;
    const double seconds = static_cast<double>(nowNs() - board->sinceNs.load()) / 1e9;
    if (seconds <= kCloseLimitSeconds) return false;
    line = who() + " did not finish closing within " + std::to_string(static_cast<int>(kCloseLimitSeconds)) +
           " s (hangs; stopped)";
    return true;
}

void removeUnfinishedOutput() {
    if (board == nullptr || board->outputSet.load() == 0) return;
    unlink(board->output);
    board->outputSet.store(0);
}

}  // namespace plughost::watched
