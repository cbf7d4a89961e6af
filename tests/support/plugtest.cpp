/*
 * Implements the scripted host. TestHost records every call the plug-in makes to its host and
 * answers it. Library finds and loads a plug-in and calls its entry point. Effect wraps the
 * AEffect so every call goes through the binary interface. Processing and text opcodes run on
 * hostkit's guarded buffers, so writes past a buffer, writes into inputs and unterminated texts
 * fail the current test. Signal generators, glide helpers and table checks build on these
 * wrappers.
 */
#include "tests/support/plugtest.h"

#include "tests/support/platform/exported_names.h"

#include "hostkit/guarded_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>

namespace plugtest {

// Returns a copy taken under the lock, so a test can iterate it while plug-in threads go on
// calling.
std::vector<HostCall> TestHost::calls() const {
    std::lock_guard<std::mutex> guard(mutex);
    return recorded;
}

int TestHost::countCalls(VstInt32 opcode) const {
    std::lock_guard<std::mutex> guard(mutex);
    return static_cast<int>(
        std::count_if(recorded.begin(), recorded.end(), [&](const HostCall& c) { return c.opcode == opcode; }));
}

void TestHost::clearCalls() {
    std::lock_guard<std::mutex> guard(mutex);
    recorded.clear();
}

// The lock is released before answer runs, so a scripted answer may itself call calls() or
// countCalls() without relocking the non-recursive mutex. The ptr argument is not recorded.
VstIntPtr TestHost::handle(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        recorded.push_back({opcode, index, value, opt});
    }
    if (answer) return answer(opcode, index, value, ptr, opt);
    return opcode == audioMasterVersion ? 2400 : 0;
}

// The shipped folder wins when the file there opens for reading. Otherwise the path in the
// test-plugin folder is returned unchecked, and Library::loaded() reports whether it exists.
std::string pluginPath(const std::string& deliverable) {
    const std::string shipped = std::string(SUITE_PLUGIN_DIR) + "/" + deliverable + SUITE_PLUGIN_SUFFIX;
    if (FILE* file = std::fopen(shipped.c_str(), "rb")) {
        std::fclose(file);
        return shipped;
    }
    return std::string(SUITE_TEST_PLUGIN_DIR) + "/" + deliverable + SUITE_PLUGIN_SUFFIX;
}

AEffect* Library::create(TestHost& host) const { return hostkit::createEffect(entry(), host); }

// No TestHost is bound here. A library without an entry point gives nullptr.
AEffect* Library::createWith(audioMasterCallback callback) const {
    EntryPoint main = entry();
    return main != nullptr ? main(callback) : nullptr;
}

// effect stays null when creation fails, and operator bool reports that.
Effect::Effect(const Library& library, TestHost& host) : effect(library.create(host)), host(&host) {}

// A close() made earlier has already nulled effect, so the effect is never closed twice.
Effect::~Effect() {
    if (effect != nullptr) close();
}

VstIntPtr Effect::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// effect is nulled before the dispatch so the destructor cannot close again. Unbinding only after
// effClose returns keeps the effect bound to its TestHost for the whole close.
VstIntPtr Effect::close() {
    AEffect* closing = effect;
    effect = nullptr;
    const VstIntPtr result = closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
    hostkit::unbindEffect(closing, *host);
    return result;
}

void Effect::setParameter(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
float Effect::getParameter(VstInt32 index) { return effect->getParameter(effect, index); }

// Buffer sizes: 64 bytes for names, 9 for labels and displays, 33 for program names. A plug-in
// writing more than that fails the test.
std::string Effect::parameterName(VstInt32 index) { return textFromOpcode(effect, effGetParamName, index, 64); }
std::string Effect::parameterLabel(VstInt32 index) { return textFromOpcode(effect, effGetParamLabel, index, 9); }
std::string Effect::parameterDisplay(VstInt32 index) { return textFromOpcode(effect, effGetParamDisplay, index, 9); }
std::string Effect::programName() { return textFromOpcode(effect, effGetProgramName, 0, 33); }

void Effect::setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
// effMainsChanged with value 0 suspends; with value 1 it resumes.
void Effect::suspend() { dispatch(effMainsChanged, 0, 0); }
void Effect::resume() { dispatch(effMainsChanged, 0, 1); }

Effect::Stereo Effect::processReplacing(const std::vector<float>& left, const std::vector<float>& right,
                                        float initialOutput) {
    return run(true, left, right, initialOutput);
}

Effect::Stereo Effect::process(const std::vector<float>& left, const std::vector<float>& right, float initialOutput) {
    return run(false, left, right, initialOutput);
}

// The frame count comes from the left vector. The outputs are pre-filled with initial so that
// accumulation or untouched frames show up in the result.
Effect::Stereo Effect::run(bool replacing, const std::vector<float>& left, const std::vector<float>& right,
                           float initial) {
    const auto frames = static_cast<std::ptrdiff_t>(left.size());
    hostkit::GuardedSamples inLeft(frames), inRight(frames), outLeft(frames), outRight(frames);
    std::copy(left.begin(), left.end(), inLeft.data());
    std::copy(right.begin(), right.end(), inRight.data());
    std::fill_n(outLeft.data(), frames, initial);
    std::fill_n(outRight.data(), frames, initial);
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    const auto count = static_cast<VstInt32>(frames);
    if (replacing)
        effect->processReplacing(effect, inputs, outputs, count);
    else
        effect->process(effect, inputs, outputs, count);

    const char* call = replacing ? "processReplacing" : "process";
    for (const hostkit::GuardedSamples* channel : {&inLeft, &inRight, &outLeft, &outRight})
        if (!channel->guardsIntact()) ADD_FAILURE() << call << " of " << frames << " frames wrote outside a buffer";
    // Bit by bit: NaN inputs must come back as the same NaN.
    const std::size_t bytes = left.size() * sizeof(float);
    if (std::memcmp(left.data(), inLeft.data(), bytes) != 0 || std::memcmp(right.data(), inRight.data(), bytes) != 0)
        ADD_FAILURE() << call << " of " << frames << " frames wrote into its inputs";
    return {std::vector<float>(outLeft.data(), outLeft.data() + frames),
            std::vector<float>(outRight.data(), outRight.data() + frames)};
}

// Overruns are checked first. An untouched buffer returns the sentinel before the termination
// check, since nothing was written that could be terminated.
std::string textFromOpcode(AEffect* effect, VstInt32 opcode, VstInt32 index, std::size_t size) {
    hostkit::GuardedText field(size);
    effect->dispatcher(effect, opcode, index, 0, field.data(), 0.0f);
    if (field.firstWrittenPast())
        ADD_FAILURE() << "opcode " << opcode << " index " << index << " wrote past " << size << " bytes";
    if (!field.touched()) return "<untouched>";
    if (!field.terminated())
        ADD_FAILURE() << "opcode " << opcode << " index " << index << " left its text unterminated";
    return field.text();
}

// Most significant byte first: 0x41424344 gives "ABCD".
std::string fourCharText(VstInt32 id) {
    const auto u = static_cast<uint32_t>(id);
    return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

std::vector<float> silence(std::size_t frames) { return std::vector<float>(frames, 0.0f); }

std::vector<float> impulse(std::size_t frames) {
    auto samples = silence(frames);
    samples[0] = 1.0f;
    return samples;
}

std::vector<float> alternating(std::size_t frames, float amplitude) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = i % 2 == 0 ? amplitude : -amplitude;
    return samples;
}

std::vector<float> noise(std::size_t frames, unsigned seed, float amplitude) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> samples(frames);
    for (float& s : samples) s = uniform(random);
    return samples;
}

// One block of kGlideFrames silent frames, enough for any glide to reach its target.
void letGlidesEnd(Effect& effect) { effect.processReplacing(silence(kGlideFrames)); }

// Order matters: all values are set, then the glides run to their ends, then suspend clears the
// state.
void settle(Effect& effect, std::initializer_list<std::pair<VstInt32, float>> values) {
    for (const auto& [index, value] : values) effect.setParameter(index, value);
    letGlidesEnd(effect);
    effect.suspend();
}

// The search starts at 1 so an impulse's own frame is skipped, which lets 0 mean none. For
// example, {1, 0, 0, 0.3} gives 3.
std::size_t firstEcho(const std::vector<float>& samples) {
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i] != 0.0f) return i;
    return 0;
}

// Frame 0 differing and no difference at all both return 0.
std::size_t firstDifference(const Effect::Stereo& out) {
    for (std::size_t i = 0; i < out.left.size(); ++i)
        if (out.left[i] != out.right[i]) return i;
    return 0;
}

// The ID is compared as text. The flags are compared exactly, so any flag outside CanMono,
// CanReplacing and extraFlags fails.
void expectIdentity(Effect& effect, const char* uniqueId, VstInt32 numParams, VstInt32 numPrograms,
                    VstInt32 extraFlags) {
    EXPECT_EQ(fourCharText(effect->uniqueID), uniqueId);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, numParams);
    EXPECT_EQ(effect->numPrograms, numPrograms);
    EXPECT_EQ(effect->flags, effFlagsCanMono | effFlagsCanReplacing | extraFlags);
}

// Row r is checked against parameter index r. The initial value must match exactly, and the
// display text must be the fresh instance's.
void expectParameterTable(Effect& effect, const std::vector<ParameterRow>& rows) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto i = static_cast<VstInt32>(row);
        EXPECT_EQ(effect.parameterName(i), rows[row].name) << "parameter " << i;
        EXPECT_EQ(effect.parameterLabel(i), rows[row].label) << "parameter " << i;
        EXPECT_EQ(effect.getParameter(i), rows[row].initial) << "parameter " << i;
        EXPECT_EQ(effect.parameterDisplay(i), rows[row].display) << "parameter " << i;
    }
    expectIndexIgnored(effect, static_cast<VstInt32>(rows.size()));
    expectIndexIgnored(effect, -1);
}

// "<untouched>" is textFromOpcode's sentinel, so the effect must not write to the buffer at all,
// not even an empty string.
void expectIndexIgnored(Effect& effect, VstInt32 index) {
    EXPECT_EQ(effect.parameterName(index), "<untouched>") << "index " << index;
    EXPECT_EQ(effect.parameterLabel(index), "<untouched>") << "index " << index;
    EXPECT_EQ(effect.parameterDisplay(index), "<untouched>") << "index " << index;
    EXPECT_EQ(effect.getParameter(index), 0.0f) << "index " << index;
}

// Sorting makes a list comparable as a whole, whatever order the platform lists names in.
std::vector<std::string> exportedSymbols(const std::string& path) {
    std::vector<std::string> names = platform::exportedNames(path);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace plugtest
