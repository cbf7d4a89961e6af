/*
 * Counts heap allocations, releases and blocking calls made while the calling thread is inside an
 * AudioCallScope, and keeps a process-wide balance of live blocks. The interposers call the note
 * functions. Each of these adjusts the live balance where it applies, then counts only when the
 * thread-local depth is nonzero, and records the first counted call once.
 */
#include "process/audio_thread_watch.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace plughost::watch {

namespace {

// Read from inside malloc: the initial-exec model reaches the variable
// without calling anything that could allocate.
__attribute__((tls_model("initial-exec"))) thread_local int audioCallDepth = 0;

std::atomic<bool> interposed{false};
std::atomic<uint64_t> allocations{0}, releases{0}, blockingCalls{0};
std::atomic<const char*> firstCall{nullptr};
std::atomic<const void*> firstCaller{nullptr};
std::atomic<int64_t> live{0};

void noteFirst(const void* caller, const char* function) {
    const char* none = nullptr;
    // The exchange succeeds only while firstCall is null, so across all threads only the first
    // counted call stores its caller.
    if (firstCall.compare_exchange_strong(none, function)) firstCaller.store(caller);
}

}  // namespace

bool available() { return interposed.load(); }
void markAvailable() { interposed.store(true); }

// A depth rather than a flag keeps nested scopes marked until the outermost one ends.
AudioCallScope::AudioCallScope() { ++audioCallDepth; }
AudioCallScope::~AudioCallScope() { --audioCallDepth; }

AudioThreadCounts audioThreadCounts() {
    AudioThreadCounts counts;
    counts.allocations = allocations.load();
    counts.releases = releases.load();
    counts.blockingCalls = blockingCalls.load();
    counts.firstCall = firstCall.load();
    counts.firstCaller = firstCaller.load();
    return counts;
}

void resetAudioThreadCounts() {
    allocations = 0;
    releases = 0;
    blockingCalls = 0;
    firstCaller = nullptr;
    // firstCall is cleared last, so no new call can claim it before firstCaller is cleared. The
    // live balance is not reset.
    firstCall = nullptr;
}

int64_t liveAllocations() { return live.load(std::memory_order_relaxed); }

std::string describeAddress(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "an unknown place";
    std::string file = info.dli_fname;
    const auto slash = file.rfind('/');
    if (slash != std::string::npos) file = file.substr(slash + 1);
    char offset[32];
    // The offset is the address minus the library's load base: 0x7f001234 in a library based at
    // 0x7f000000 gives "+0x1234".
    std::snprintf(
        offset, sizeof offset, "+0x%lx",
        static_cast<unsigned long>(static_cast<const char*>(address) - static_cast<const char*>(info.dli_fbase)));
    std::string text = file + offset;
    if (info.dli_sname != nullptr) text += std::string(" (in ") + info.dli_sname + ")";
    return text;
}

void noteAllocation(const void* caller, const char* function) {
    // The balance is adjusted before the depth check, so it covers every thread.
    live.fetch_add(1, std::memory_order_relaxed);
    if (audioCallDepth == 0) return;
    allocations.fetch_add(1);
    noteFirst(caller, function);
}

void noteRelease(const void* caller, const char* function) {
    live.fetch_sub(1, std::memory_order_relaxed);
    if (audioCallDepth == 0) return;
    releases.fetch_add(1);
    noteFirst(caller, function);
}

void noteBlockingCall(const void* caller, const char* function) {
    if (audioCallDepth == 0) return;
    blockingCalls.fetch_add(1);
    noteFirst(caller, function);
}

}  // namespace plughost::watch
