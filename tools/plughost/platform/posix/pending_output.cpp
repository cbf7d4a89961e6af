// Interrupted renders and new files' permissions on POSIX systems.
#include "platform/pending_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "audio/audio_file.h"
#include "process/watched.h"

namespace plughost {

namespace {

// The temporary file being written, if any, for the signal handler: an
// interrupted render removes it so that nothing partial is left behind.
char pendingTemporary[4096] = "";
volatile sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndExit(int signalNumber) {
    if (pendingSet) unlink(pendingTemporary);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// Signals that end a render; one ignored when plughost started (nohup, a
// background job) stays ignored.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void watchForInterruption(const std::string& temporary) {
    if (temporary.size() + 1 > sizeof pendingTemporary) return;
    pendingSet = 0;
    std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
    pendingSet = 1;
    // A process watching this one removes it should this one crash.
    watched::setUnfinishedOutput(pendingTemporary);
    for (int signalNumber : kEndingSignals) {
        struct sigaction now {};
        if (sigaction(signalNumber, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        std::signal(signalNumber, removePendingAndExit);
    }
}

void stopWatching() {
    pendingSet = 0;
    watched::setUnfinishedOutput(nullptr);
    for (int signalNumber : kEndingSignals) {
        struct sigaction now {};
        if (sigaction(signalNumber, nullptr, &now) == 0 && now.sa_handler == removePendingAndExit)
            std::signal(signalNumber, SIG_DFL);
    }
}

void giveNewFileMode(int descriptor) {
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}

bool replaceFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

void removeUnfinishedOutput() {
    if (pendingSet) unlink(pendingTemporary);
    pendingSet = 0;
    watched::setUnfinishedOutput(nullptr);
}

}  // namespace plughost
