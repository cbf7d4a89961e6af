// A parameter value that glides to each new target in a fixed number of equal
// steps, one per sample. The host sets targets from another thread than the
// one that advances the ramp: a target travels as one atomic word, value and
// serial number together, and the advancing thread takes the newest word it
// has not seen yet. Advancing a ramp that nobody set costs one load and one
// comparison, and no thread ever waits on another.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

class ParameterRamp {
public:
    // steps <= 0: no glide, a new target takes effect at once.
    ParameterRamp(int32_t steps, float initial)
        : steps(steps),
          request(pack(initial, 0)),
          seenRequest(pack(initial, 0)),
          count(steps),
          target(initial),
          current(initial),
          start(initial) {}

    ParameterRamp(const ParameterRamp&) = delete;
    ParameterRamp& operator=(const ParameterRamp&) = delete;

    // Audio thread.
    void advance() {
        takeRequest();
        step();
    }

    // Audio thread: the next `frames` values, as that many advance() calls
    // would give them, except that a target set meanwhile waits for the next
    // block (whose start takes it).
    void advanceInto(float* values, int32_t frames) {
        // The frames before the glide's last step, in a loop of plain
        // arithmetic; then step by step.
        const int32_t gliding = std::clamp(steps - 1 - count, 0, std::max(frames, 0));
        for (int32_t i = 0; i < gliding; ++i) values[i] = stepValue(count + 1 + i);
        count += gliding;
        if (gliding > 0) current = values[gliding - 1];
        for (int32_t i = gliding; i < frames; ++i) {
            step();
            values[i] = current;
        }
    }

    // Audio thread, at the start of a block: takes the newest target now
    // rather than at the block's first frame, which is the same for a target
    // set between blocks. True when the ramp then sits at its target, so
    // advancing it during the block would change nothing.
    bool takeTargetForBlock() {
        takeRequest();
        return count >= steps;
    }

    // Any thread.
    void setTarget(float value) {
        uint64_t word = request.load(std::memory_order_relaxed);
        while (!request.compare_exchange_weak(word, pack(value, serialOf(word) + 1), std::memory_order_relaxed)) {
        }
    }

    // Any thread: the last target set, or where suspend ended a glide.
    float getTarget() const { return valueOf(request.load(std::memory_order_relaxed)); }

    // Audio thread; a ramp without glide (steps <= 0) may be read from any
    // thread, and shows a new target at once.
    float getCurrent() const { return steps > 0 ? current : getTarget(); }

    // Ends a glide where it stands: the value reached becomes the target.
    // Not while the ramp advances on another thread (the host suspends
    // between blocks); a target set meanwhile from a third thread still wins.
    void resetToCurrent() {
        takeRequest();
        target = start = current;
        count = steps;
        increment = 0.0f;
        if (steps <= 0) return;
        const uint64_t ended = pack(current, serialOf(seenRequest) + 1);
        uint64_t expected = seenRequest;
        if (request.compare_exchange_strong(expected, ended, std::memory_order_relaxed)) seenRequest = ended;
    }

private:
    static uint64_t pack(float value, uint32_t serial) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return (static_cast<uint64_t>(serial) << 32) | bits;
    }
    static float valueOf(uint64_t word) {
        const auto bits = static_cast<uint32_t>(word);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    static uint32_t serialOf(uint64_t word) { return static_cast<uint32_t>(word >> 32); }

    void step() {
        if (count >= steps) return;
        ++count;
        current = count < steps ? stepValue(count) : target;
    }

    // Computed wide and rounded once, so the glide carries no drift.
    float stepValue(int32_t stepsTaken) const {
        return static_cast<float>(static_cast<double>(start) +
                                  static_cast<double>(stepsTaken) * static_cast<double>(increment));
    }

    void takeRequest() {
        const uint64_t word = request.load(std::memory_order_relaxed);
        if (word != seenRequest) {
            seenRequest = word;
            retarget(valueOf(word));
        }
    }

    // Several targets taken at once act as the last alone: each glide starts
    // from the same current value.
    void retarget(float value) {
        count = 0;
        if (steps > 0) {
            start = current;
            target = value;
            increment = static_cast<float>((static_cast<double>(value) - static_cast<double>(current)) /
                                           static_cast<double>(steps));
        } else {
            target = start = current = value;
        }
    }

    const int32_t steps;
    std::atomic<uint64_t> request;
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "targets must pass without a lock");

    // Owned by the advancing thread.
    uint64_t seenRequest;
    int32_t count;  // steps taken; at steps or more the ramp sits at its target
    float target;
    float current;
    float start;
    float increment = 0.0f;
};

// A ramp as the frames of one block see it. A ramp that sits at its target
// when the block starts gives that value to every frame: a target set
// meanwhile from another thread takes effect at the next block, which no host
// can tell from the next frame. Audio thread.
class BlockRamp {
public:
    explicit BlockRamp(ParameterRamp& ramp)
        : ramp(ramp), settled(ramp.takeTargetForBlock()), value(ramp.getCurrent()) {}

    bool isSettled() const { return settled; }

    // The next frame's value; kSettled as isSettled() said, so a loop compiled
    // for a settled block holds the value in a register. A ramp settled at the
    // block's start stays so through it, in a block where others glide too.
    template <bool kSettled>
    float next() {
        if (kSettled || settled) return value;
        ramp.advance();
        return ramp.getCurrent();
    }

private:
    ParameterRamp& ramp;
    const bool settled;
    const float value;
};

// Calls render(std::true_type) when every ramp of a block is settled, else
// render(std::false_type): the frame loop is compiled once for each case.
template <typename Render>
void renderSettledOrGliding(bool allSettled, Render&& render) {
    if (allSettled)
        render(std::true_type{});
    else
        render(std::false_type{});
}

// For an effect whose gain glides more often than its other parameters: calls
// render(gainSettled, othersSettled) with each a std::bool_constant, the
// frame loop compiled for every settled, for only the gain gliding, and for
// the others gliding (the gain perhaps too, as its ramp says at run time).
template <typename Render>
void renderGainOrOthersGliding(bool gainSettled, bool othersSettled, Render&& render) {
    if (!othersSettled)
        render(std::false_type{}, std::false_type{});
    else if (gainSettled)
        render(std::true_type{}, std::true_type{});
    else
        render(std::false_type{}, std::true_type{});
}
