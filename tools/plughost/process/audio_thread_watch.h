// Counts what a plug-in does on the audio thread that it should not: heap
// allocation and release, and calls that may block (locks, sleeps, file and
// pipe I/O). The counting functions are called by the interposed allocator
// and C library functions the plughost executable defines
// (allocator_interpose.cpp); in builds without them (sanitizer builds, whose
// runtimes own these functions) nothing is counted and available() is false.
#pragma once

#include <cstdint>
#include <string>

namespace plughost::watch {

struct AudioThreadCounts {
    uint64_t allocations = 0;
    uint64_t releases = 0;
    uint64_t blockingCalls = 0;
    // The first call counted: its function name and the address it was
    // called from (to name the library at fault).
    const char* firstCall = nullptr;
    const void* firstCaller = nullptr;
    uint64_t total() const { return allocations + releases + blockingCalls; }
};

// Whether this executable interposes the allocator and the blocking calls.
bool available();

// Marks the calling thread as inside a processing call for its lifetime.
class AudioCallScope {
public:
    AudioCallScope();
    ~AudioCallScope();
    AudioCallScope(const AudioCallScope&) = delete;
    AudioCallScope& operator=(const AudioCallScope&) = delete;
};

AudioThreadCounts audioThreadCounts();
void resetAudioThreadCounts();

// Blocks allocated minus blocks released, process-wide, since the start.
int64_t liveAllocations();

// "libfoo.so+0x1234 (symbol)" for an address, as far as the loader knows.
std::string describeAddress(const void* address);

// Called by the interposers; safe in any thread, allocate nothing.
void noteAllocation(const void* caller, const char* function);
void noteRelease(const void* caller, const char* function);
void noteBlockingCall(const void* caller, const char* function);
void markAvailable();

}  // namespace plughost::watch
