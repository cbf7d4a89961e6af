// Interposes the heap allocator and a few C library calls that may block, in
// the plughost executable only: a plug-in loaded into the process binds to
// these definitions first, so the validator can count what it calls on the
// audio thread (audio_thread_watch.h). Allocation forwards to the C library's
// own allocator entry points; the other calls to the next definition.
// Not built with sanitizers, whose runtimes interpose the same functions.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "process/audio_thread_watch.h"

extern "C" {
// The C library's own allocator entry points, called directly, so allocating never needs a symbol
// lookup first.
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

using namespace plughost::watch;

// The caller of the interposed function; it must expand inside that
// function, so no helper function can stand in for it.
#define CALLER __builtin_return_address(0)

void* allocate(size_t size, const void* caller, const char* function) {
    void* block = __libc_malloc(size);
    // Only a successful allocation is noted; a failed one is not counted.
    if (block != nullptr) noteAllocation(caller, function);
    return block;
}

void* allocateAligned(size_t alignment, size_t size, const void* caller, const char* function) {
    void* block = __libc_memalign(alignment, size);
    if (block != nullptr) noteAllocation(caller, function);
    return block;
}

void release(void* block, const void* caller, const char* function) {
    // Freeing null does nothing and is not counted.
    if (block == nullptr) return;
    noteRelease(caller, function);
    __libc_free(block);
}

void* newOrThrow(size_t size, const void* caller, const char* function) {
    // New of zero bytes must still return a distinct non-null block, so 1 byte is asked for;
    // failure throws bad_alloc instead of returning null.
    if (size == 0) size = 1;
    void* block = allocate(size, caller, function);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void* newAlignedOrThrow(size_t size, std::align_val_t alignment, const void* caller, const char* function) {
    if (size == 0) size = 1;
    // The alignment from align_val_t is passed to memalign as a plain number.
    void* block = allocateAligned(static_cast<size_t>(alignment), size, caller, function);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

// The next definition of a C library function. Each wrapper keeps it in a
// plain using Original = (no guarded initialisation, which may itself lock): two
// threads finding it at once store the same value.
template <typename Function>
Function next(const char* name) {
    // RTLD_NEXT finds the next definition after this executable's in lookup order, i.e. the one
    // this wrapper hides.
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Runs when the executable loads, before main, telling the watcher that interposition is in place.
__attribute__((constructor)) void announce() { markAvailable(); }

}  // namespace

extern "C" {

// CALLER is the address in the calling code, so each count is attributed to whichever code called
// malloc.
__attribute__((visibility("default"))) void* malloc(size_t size) { return allocate(size, CALLER, "malloc"); }
__attribute__((visibility("default"))) void free(void* block) { release(block, CALLER, "free"); }

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    // Forwarded straight to the C library, which handles the zeroing and the count × size
    // overflow; the call is noted only on success.
    void* block = __libc_calloc(count, size);
    if (block != nullptr) noteAllocation(CALLER, "calloc");
    return block;
}

__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
    void* moved = __libc_realloc(block, size);
    // Moving realloc(p, 100) notes one release and one allocation; realloc(nullptr, n) notes only
    // an allocation; realloc(p, 0) notes a release even when it returns null; a failed realloc
    // with nonzero size keeps the old block and notes nothing.
    if (block != nullptr && (moved != nullptr || size == 0)) noteRelease(CALLER, "realloc");
    if (moved != nullptr) noteAllocation(CALLER, "realloc");
    return moved;
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
    return allocateAligned(alignment, size, CALLER, "memalign");
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
    return allocateAligned(alignment, size, CALLER, "aligned_alloc");
}

__attribute__((visibility("default"))) void* valloc(size_t size) {
    // The alignment is the page size, from sysconf.
    return allocateAligned(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size, CALLER, "valloc");
}

__attribute__((visibility("default"))) int posix_memalign(void** result, size_t alignment, size_t size) {
    // An alignment smaller than a pointer or not a power of two, e.g. 24, gives EINVAL; on any
    // error *result is left untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = allocateAligned(alignment, size, CALLER, "posix_memalign");
    if (block == nullptr) return ENOMEM;
    *result = block;
    return 0;
}

// Calls that can put the audio thread to sleep.

__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* mutex) {
    using Original = int (*)(pthread_mutex_t*);
    static Original original = nullptr;
    // Looked up on first use; the call is noted before calling through, so it counts even when it
    // then sleeps, and it counts whether or not the lock was contended.
    if (original == nullptr) original = next<Original>("pthread_mutex_lock");
    noteBlockingCall(CALLER, "pthread_mutex_lock");
    return original(mutex);
}

__attribute__((visibility("default"))) int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
    using Original = int (*)(pthread_rwlock_t*);
    static Original original = nullptr;
    // Same pattern: resolved once, noted, then forwarded unchanged.
    if (original == nullptr) original = next<Original>("pthread_rwlock_rdlock");
    noteBlockingCall(CALLER, "pthread_rwlock_rdlock");
    return original(lock);
}

__attribute__((visibility("default"))) int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
    using Original = int (*)(pthread_rwlock_t*);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("pthread_rwlock_wrlock");
    noteBlockingCall(CALLER, "pthread_rwlock_wrlock");
    return original(lock);
}

__attribute__((visibility("default"))) int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex) {
    using Original = int (*)(pthread_cond_t*, pthread_mutex_t*);
    static Original original = nullptr;
    // The wait is noted before the thread sleeps, with the mutex still held by the caller.
    if (original == nullptr) original = next<Original>("pthread_cond_wait");
    noteBlockingCall(CALLER, "pthread_cond_wait");
    return original(condition, mutex);
}

__attribute__((visibility("default"))) int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex,
                                                                  const struct timespec* until) {
    using Original = int (*)(pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("pthread_cond_timedwait");
    noteBlockingCall(CALLER, "pthread_cond_timedwait");
    return original(condition, mutex, until);
}

__attribute__((visibility("default"))) int sem_wait(sem_t* semaphore) {
    using Original = int (*)(sem_t*);
    static Original original = nullptr;
    // Noted even when the semaphore is already available and the wait returns at once.
    if (original == nullptr) original = next<Original>("sem_wait");
    noteBlockingCall(CALLER, "sem_wait");
    return original(semaphore);
}

__attribute__((visibility("default"))) int nanosleep(const struct timespec* duration, struct timespec* left) {
    using Original = int (*)(const struct timespec*, struct timespec*);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("nanosleep");
    // Any sleep counts, whatever its duration, including zero.
    noteBlockingCall(CALLER, "nanosleep");
    return original(duration, left);
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t clock, int flags, const struct timespec* duration,
                                                           struct timespec* left) {
    using Original = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("clock_nanosleep");
    noteBlockingCall(CALLER, "clock_nanosleep");
    return original(clock, flags, duration, left);
}

__attribute__((visibility("default"))) int usleep(useconds_t microseconds) {
    using Original = int (*)(useconds_t);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("usleep");
    noteBlockingCall(CALLER, "usleep");
    return original(microseconds);
}

__attribute__((visibility("default"))) unsigned int sleep(unsigned int seconds) {
    using Original = unsigned int (*)(unsigned int);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("sleep");
    noteBlockingCall(CALLER, "sleep");
    return original(seconds);
}

__attribute__((visibility("default"))) ssize_t read(int descriptor, void* buffer, size_t count) {
    using Original = ssize_t (*)(int, void*, size_t);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("read");
    // Noted for every descriptor, including non-blocking ones and pipes that would not wait.
    noteBlockingCall(CALLER, "read");
    return original(descriptor, buffer, count);
}

__attribute__((visibility("default"))) ssize_t write(int descriptor, const void* buffer, size_t count) {
    using Original = ssize_t (*)(int, const void*, size_t);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("write");
    // Writes to standard output and error are counted like any other.
    noteBlockingCall(CALLER, "write");
    return original(descriptor, buffer, count);
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
    using Original = FILE* (*)(const char*, const char*);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("fopen");
    // Opening a file is counted as blocking; only fopen is wrapped, not the lower-level open.
    noteBlockingCall(CALLER, "fopen");
    return original(path, mode);
}

__attribute__((visibility("default"))) int poll(struct pollfd* descriptors, nfds_t count, int timeout) {
    using Original = int (*)(struct pollfd*, nfds_t, int);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("poll");
    // Counted whatever the timeout, even zero.
    noteBlockingCall(CALLER, "poll");
    return original(descriptors, count, timeout);
}

__attribute__((visibility("default"))) int select(int count, fd_set* readable, fd_set* writable, fd_set* failed,
                                                  struct timeval* timeout) {
    using Original = int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*);
    static Original original = nullptr;
    if (original == nullptr) original = next<Original>("select");
    noteBlockingCall(CALLER, "select");
    return original(count, readable, writable, failed, timeout);
}

}  // extern "C"

// The replaceable global allocation functions.
void* operator new(size_t size) { return newOrThrow(size, CALLER, "operator new"); }
// Array new goes through the same path, under its own name in the counts.
void* operator new[](size_t size) { return newOrThrow(size, CALLER, "operator new[]"); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    // The nothrow forms return null on failure instead of throwing, and ask for 1 byte for a size
    // of 0.
    return allocate(size ? size : 1, CALLER, "operator new");
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size ? size : 1, CALLER, "operator new[]");
}
void* operator new(size_t size, std::align_val_t alignment) {
    // The aligned forms throw bad_alloc just like plain new.
    return newAlignedOrThrow(size, alignment, CALLER, "operator new");
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return newAlignedOrThrow(size, alignment, CALLER, "operator new[]");
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    // Aligned and nothrow: null on failure, 1 byte for a size of 0.
    return allocateAligned(static_cast<size_t>(alignment), size ? size : 1, CALLER, "operator new");
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateAligned(static_cast<size_t>(alignment), size ? size : 1, CALLER, "operator new[]");
}
// Every delete form ends in release, so null is ignored and each other block counts once as a
// release.
void operator delete(void* block) noexcept { release(block, CALLER, "operator delete"); }
void operator delete[](void* block) noexcept { release(block, CALLER, "operator delete[]"); }
// The sized forms ignore the size: __libc_free needs only the block.
void operator delete(void* block, size_t) noexcept { release(block, CALLER, "operator delete"); }
void operator delete[](void* block, size_t) noexcept { release(block, CALLER, "operator delete[]"); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block, CALLER, "operator delete"); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block, CALLER, "operator delete[]"); }
// The aligned forms ignore the alignment: __libc_free also frees blocks from __libc_memalign.
void operator delete(void* block, std::align_val_t) noexcept { release(block, CALLER, "operator delete"); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block, CALLER, "operator delete[]"); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { release(block, CALLER, "operator delete"); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { release(block, CALLER, "operator delete[]"); }
// The nothrow aligned forms free the block the same way as the others.
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block, CALLER, "operator delete");
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    release(block, CALLER, "operator delete[]");
}
