// Flush-to-zero and denormals-are-zero for the length of one processing call,
// so decaying filter and delay states never fall into slow subnormal
// arithmetic. The caller's modes are restored on leaving the scope.
#pragma once

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>

class FlushDenormalsScope {
public:
    FlushDenormalsScope() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~FlushDenormalsScope() { _mm_setcsr(saved); }
    FlushDenormalsScope(const FlushDenormalsScope&) = delete;
    FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved;
};

#elif defined(__aarch64__)
#include <cstdint>

class FlushDenormalsScope {
public:
    FlushDenormalsScope() {
        asm volatile("mrs %0, fpcr" : "=r"(saved));
        const uint64_t flushing = saved | (uint64_t{1} << 24);
        asm volatile("msr fpcr, %0" : : "r"(flushing));
    }
    ~FlushDenormalsScope() { asm volatile("msr fpcr, %0" : : "r"(saved)); }
    FlushDenormalsScope(const FlushDenormalsScope&) = delete;
    FlushDenormalsScope& operator=(const FlushDenormalsScope&) = delete;

private:
    uint64_t saved;
};

#else
class FlushDenormalsScope {};
#endif
