// Interrupted renders on Windows: Ctrl-C and a termination request arrive
// as the C runtime's SIGINT and SIGTERM (there is no SIGHUP, and a signal
// ignored at start cannot be asked about without replacing its handler).
#include "platform/pending_output.h"

#include <io.h>
#include <windows.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "audio/audio_file.h"

namespace plughost {

namespace {

char pendingTemporary[4096] = "";
volatile sig_atomic_t pendingSet = 0;

extern "C" void removePendingAndExit(int signalNumber) {
    if (pendingSet) std::remove(pendingTemporary);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM};

}  // namespace

void watchForInterruption(const std::string& temporary) {
    if (temporary.size() + 1 > sizeof pendingTemporary) return;
    pendingSet = 0;
    std::memcpy(pendingTemporary, temporary.c_str(), temporary.size() + 1);
    pendingSet = 1;
    for (int signalNumber : kEndingSignals)
        if (std::signal(signalNumber, removePendingAndExit) == SIG_IGN) std::signal(signalNumber, SIG_IGN);
}

void stopWatching() {
    pendingSet = 0;
    for (int signalNumber : kEndingSignals) {
        const auto previous = std::signal(signalNumber, SIG_DFL);
        if (previous != removePendingAndExit && previous != SIG_ERR) std::signal(signalNumber, previous);
    }
}

// Windows files have no POSIX permissions to give.
void giveNewFileMode(int /*descriptor*/) {}

// The C runtime's rename refuses a destination that exists; MoveFileEx
// replaces it, as rename does on POSIX systems.
bool replaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return true;
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            errno = EACCES;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errno = EXDEV;
            break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            errno = ENOSPC;
            break;
        default:
            errno = EIO;
    }
    return false;
}

void removeUnfinishedOutput() {
    if (pendingSet) std::remove(pendingTemporary);
    pendingSet = 0;
}

}  // namespace plughost
