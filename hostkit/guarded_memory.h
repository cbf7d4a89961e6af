// Memory a host hands to a plug-in, followed (samples: surrounded) by guard
// values no plug-in writes by chance. A changed guard means the plug-in wrote
// outside what it was given; every host-side user checks buffers this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hostkit {

constexpr unsigned char kGuardByte = 0x5a;
// A NaN no arithmetic produces, so a plug-in cannot write it by chance.
constexpr uint32_t kGuardSampleBits = 0x7fa5a5a5u;
constexpr std::size_t kGuardBytes = 256;
constexpr std::size_t kGuardSamples = 64;

// A record of `size` bytes, each set to `fill`, then guard bytes.
class GuardedBytes {
public:
    explicit GuardedBytes(std::size_t size, unsigned char fill = 0);
    void* data() { return bytes.data(); }
    const unsigned char* begin() const { return bytes.data(); }
    std::size_t size() const { return usable; }
    template <typename T>
    T* as() {
        return reinterpret_cast<T*>(bytes.data());
    }
    // The offset of the first guard byte that changed, if any.
    std::optional<std::size_t> firstWrittenPast() const;
    bool guardIntact() const { return !firstWrittenPast(); }

private:
    std::size_t usable;
    std::vector<unsigned char> bytes;
};

// A text field for a text-writing opcode: `size` bytes filled with the guard
// byte, so that untouched fields and missing terminators show, then guard.
class GuardedText {
public:
    explicit GuardedText(std::size_t size) : bytes(size, kGuardByte) {}
    char* data() { return static_cast<char*>(bytes.data()); }
    std::size_t size() const { return bytes.size(); }
    // Whether the plug-in wrote anything into the field.
    bool touched() const;
    // Whether the field holds a terminator.
    bool terminated() const;
    std::optional<std::size_t> firstWrittenPast() const { return bytes.firstWrittenPast(); }
    // Up to the terminator, or the whole field without one; "" if untouched.
    std::string text() const;

private:
    GuardedBytes bytes;
};

// One channel of `frames` samples between two runs of guard samples. A
// count of 0 or less leaves only the guards.
class GuardedSamples {
public:
    explicit GuardedSamples(std::ptrdiff_t frames);
    float* data() { return samples.data() + kGuardSamples; }
    const float* data() const { return samples.data() + kGuardSamples; }
    std::size_t frames() const { return count; }
    // Guards and frames, to compare whole channels before and after a call.
    const std::vector<float>& all() const { return samples; }
    bool guardsIntact() const;

private:
    std::size_t count;
    std::vector<float> samples;
};

}  // namespace hostkit
