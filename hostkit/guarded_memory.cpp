/*
 * Implements the guard checks for host-side buffers: each is a vector whose usable part is
 * followed, or for samples flanked, by guard values, and the checks scan only those guard regions.
 * GuardedText wraps a GuardedBytes filled wholly with the guard byte, so touched, terminated and
 * text read the field itself while overruns show past it.
 */
#include "hostkit/guarded_memory.h"

#include <algorithm>
#include <cstring>

namespace hostkit {

namespace {

// memcpy gives the float the exact guard bits without breaking aliasing rules.
float guardSample() {
    float value;
    std::memcpy(&value, &kGuardSampleBits, sizeof value);
    return value;
}

// Compares bits, not values: the guard is a NaN, and a NaN never compares equal with ==.
bool isGuard(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == kGuardSampleBits;
}

}  // namespace

// The vector holds size usable bytes plus kGuardBytes guard bytes; only the usable part gets fill.
GuardedBytes::GuardedBytes(std::size_t size, unsigned char fill) : usable(size), bytes(size + kGuardBytes, kGuardByte) {
    std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size), fill);
}

// Offsets count from the start of the record, so with size 9 a stray write at index 9 returns 9.
std::optional<std::size_t> GuardedBytes::firstWrittenPast() const {
    for (std::size_t i = usable; i < bytes.size(); ++i)
        if (bytes[i] != kGuardByte) return i;
    return std::nullopt;
}

bool GuardedText::touched() const {
    const unsigned char* field = bytes.begin();
    return std::any_of(field, field + size(), [](unsigned char c) { return c != kGuardByte; });
}

bool GuardedText::terminated() const {
    const unsigned char* field = bytes.begin();
    return std::find(field, field + size(), '\0') != field + size();
}

std::string GuardedText::text() const {
    if (!touched()) return "";
    const char* field = reinterpret_cast<const char*>(bytes.begin());
    return std::string(field, std::find(field, field + size(), '\0'));
}

// Negative frame counts become 0, leaving the two guard runs back to back.
GuardedSamples::GuardedSamples(std::ptrdiff_t frames)
    : count(frames > 0 ? static_cast<std::size_t>(frames) : 0), samples(count + 2 * kGuardSamples, 0.0f) {
    std::fill_n(samples.begin(), kGuardSamples, guardSample());
    std::fill_n(samples.end() - kGuardSamples, kGuardSamples, guardSample());
}

bool GuardedSamples::guardsIntact() const {
    for (std::size_t i = 0; i < kGuardSamples; ++i)
        if (!isGuard(samples[i]) || !isGuard(samples[samples.size() - 1 - i])) return false;
    return true;
}

}  // namespace hostkit
