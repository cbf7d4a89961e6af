// A lock for a handful of instructions: one atomic exchange when free, no
// allocation and no system call unless another thread holds it for long.
#pragma once

#include <atomic>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

class SpinLock {
public:
    void lock() {
        int spins = 0;
        while (held.exchange(true, std::memory_order_acquire)) {
            // Wait on plain loads so the cache line is not bounced by writes.
            while (held.load(std::memory_order_relaxed)) {
                if (++spins < kSpinsBeforeYield) {
                    pause();
                } else {
                    // The holder was descheduled mid-operation: let it run.
                    std::this_thread::yield();
                }
            }
        }
    }

    void unlock() { held.store(false, std::memory_order_release); }

private:
    static constexpr int kSpinsBeforeYield = 1000;

    static void pause() {
#if defined(__SSE2__) || defined(_M_X64)
        _mm_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }

    std::atomic<bool> held{false};
};
