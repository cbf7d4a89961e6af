// Windows has no fork: each piece of work runs in plughost's own process,
// one after another, its answer written to a temporary file instead of a
// pipe and its standard output silenced as a child's would be. A plug-in
// that crashes or ends the process therefore ends plughost, and a hanging one
// is not stopped at its time limit.
#include "process/child_process.h"

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>

#include "cli/errors.h"

namespace plughost {

namespace {

using Clock = std::chrono::steady_clock;

// A file deleted when closed, in the system's folder for such files.
int temporaryFile() {
    static std::atomic<unsigned> counter{0};
    std::error_code error;
    const auto folder = std::filesystem::temp_directory_path(error);
    const std::string name =
        (folder / ("plughost-" + std::to_string(_getpid()) + "-" + std::to_string(counter++) + ".tmp")).string();
    const int descriptor =
        _open(name.c_str(), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (descriptor < 0)
        throw Failure("cannot make a temporary file in " + folder.string() + ": " + std::strerror(errno));
    return descriptor;
}

std::string readBack(int descriptor) {
    std::string text;
    _lseek(descriptor, 0, SEEK_SET);
    char buffer[4096];
    int got;
    while ((got = _read(descriptor, buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(got));
    return text;
}

// Points a standard descriptor elsewhere until destroyed.
class Redirection {
public:
    Redirection(int standard, int target) : standard(standard), saved(_dup(standard)) {
        std::fflush(nullptr);
        _dup2(target, standard);
    }
    ~Redirection() {
        std::fflush(nullptr);
        if (saved >= 0) {
            _dup2(saved, standard);
            _close(saved);
        }
    }
    Redirection(const Redirection&) = delete;
    Redirection& operator=(const Redirection&) = delete;

private:
    int standard;
    int saved;
};

}  // namespace

void writeAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const int written = _write(descriptor, text.data() + done, unsigned(text.size() - done));
        if (written <= 0) return;
        done += std::size_t(written);
    }
}

std::string signalText(int signalNumber) { return "signal " + std::to_string(signalNumber); }

std::string ChildOutcome::trouble() const {
    if (timedOut) return "hangs";
    if (signal != 0) return "crashed (" + signalText(signal) + ")";
    if (exitStatus != 0) return "ended its process (exit status " + std::to_string(exitStatus) + ")";
    return "";
}

ChildOutcome runInChild(const std::function<void(int answerPipe)>& work, double /*timeoutSeconds*/, bool keepErrors,
                        bool /*endOnAnswer*/) {
    ChildOutcome outcome;
    const int answer = temporaryFile();
    const int errors = keepErrors ? temporaryFile() : _open("NUL", _O_WRONLY);
    const int nothing = _open("NUL", _O_WRONLY);
    std::cout.flush();
    std::cerr.flush();
    const auto started = Clock::now();
    outcome.exitStatus = 0;
    {
        Redirection silentOutput(1, nothing);
        Redirection keptErrors(2, errors);
        try {
            work(answer);
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "%s\n", failure.what());
            outcome.exitStatus = 1;
        } catch (...) {
            outcome.exitStatus = 1;
        }
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    outcome.answer = readBack(answer);
    if (keepErrors) outcome.errors = readBack(errors);
    _close(answer);
    if (errors >= 0) _close(errors);
    if (nothing >= 0) _close(nothing);
    return outcome;
}

std::vector<ChildOutcome> runInChildren(const std::vector<std::function<void(int answerPipe)>>& works,
                                        double timeoutSeconds, unsigned /*jobs*/, bool keepErrors) {
    std::vector<ChildOutcome> outcomes;
    outcomes.reserve(works.size());
    for (const auto& work : works) outcomes.push_back(runInChild(work, timeoutSeconds, keepErrors));
    return outcomes;
}

}  // namespace plughost
