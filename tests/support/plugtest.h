// A scripted host for tests: loads a built plug-in, calls its entry point
// and drives the effect only through the binary interface.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "frame/vst2.h"
#include "hostkit/host_callback.h"
#include "hostkit/plugin_library.h"

namespace plugtest {

// One call the plug-in made to its host.
struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// Answers the plug-in's host calls. By default: version 2400, everything
// else 0. Set `answer` to script other replies; every call is recorded.
class TestHost : public hostkit::HostHandler {
public:
    std::function<VstIntPtr(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)> answer;

    std::vector<HostCall> calls() const;
    int countCalls(VstInt32 opcode) const;
    void clearCalls();

    VstIntPtr handle(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    // Any thread: records the call, then answers it.
    VstIntPtr respond(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        return handle(opcode, index, value, ptr, opt);
    }

private:
    mutable std::mutex mutex;
    std::vector<HostCall> recorded;
};

// The host callback handed to plug-ins; it finds the TestHost of the effect.
using hostkit::hostCallback;

// Full path of a built plug-in, e.g. pluginPath("Ketterhollow Nulo"); test-only
// plug-ins are found in their own folder.
std::string pluginPath(const std::string& deliverable);

// A loaded plug-in library (local binding); unloads on destruction.
class Library {
public:
    explicit Library(const std::string& deliverable) : library(pluginPath(deliverable)) {}

    bool loaded() const { return library.loaded(); }
    std::string error() const { return library.error(); }
    void* symbol(const char* name) const { return library.symbol(name); }

    using EntryPoint = hostkit::EntryPoint;
    EntryPoint entry() const { return library.entryPoint(); }

    // Calls the entry point with the test host's callback bound to host.
    AEffect* create(TestHost& host) const;
    // Calls the entry point with an arbitrary callback (may be null).
    AEffect* createWith(audioMasterCallback callback) const;

private:
    hostkit::PluginLibrary library;
};

// An effect instance, closed with effClose on destruction unless released.
class Effect {
public:
    Effect(const Library& library, TestHost& host);
    ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    AEffect* get() const { return effect; }
    AEffect* operator->() const { return effect; }
    explicit operator bool() const { return effect != nullptr; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    // effClose through the record; the effect is gone afterwards.
    VstIntPtr close();

    void setParameter(VstInt32 index, float value);
    float getParameter(VstInt32 index);
    std::string parameterName(VstInt32 index);
    std::string parameterLabel(VstInt32 index);
    std::string parameterDisplay(VstInt32 index);
    std::string programName();

    void setSampleRate(float rate);
    void suspend();
    void resume();

    // Processes stereo blocks; returns {left, right}. Outputs start as
    // `initialOutput` so accumulating and untouched outputs can be seen.
    // Fails the current test when the plug-in writes outside its buffers
    // or into its inputs.
    struct Stereo {
        std::vector<float> left, right;
    };
    Stereo processReplacing(const std::vector<float>& left, const std::vector<float>& right,
                            float initialOutput = 0.0f);
    Stereo process(const std::vector<float>& left, const std::vector<float>& right, float initialOutput = 0.0f);
    // Same input on both channels.
    Stereo processReplacing(const std::vector<float>& both) { return processReplacing(both, both); }

private:
    Stereo run(bool replacing, const std::vector<float>& left, const std::vector<float>& right, float initial);

    AEffect* effect = nullptr;
    TestHost* host;
};

// Runs a text-writing opcode into a buffer surrounded by guard bytes and
// fails the current test if the plug-in writes past `size` bytes or leaves
// the text unterminated. Returns the text, or "<untouched>" when nothing was
// written.
std::string textFromOpcode(AEffect* effect, VstInt32 opcode, VstInt32 index, std::size_t size = 9);

std::string fourCharText(VstInt32 id);

// Test signals.
std::vector<float> silence(std::size_t frames);
// 1 on the first frame, silent after it.
std::vector<float> impulse(std::size_t frames);
// +amplitude, -amplitude, +amplitude, ...
std::vector<float> alternating(std::size_t frames, float amplitude = 1.0f);
// Uniform in [-amplitude, amplitude) from mt19937 seeded with `seed`: the same
// samples for the same seed on every run.
std::vector<float> noise(std::size_t frames, unsigned seed = 1, float amplitude = 1.0f);

// Frames a Ketterhollow parameter takes to glide to a new value.
constexpr std::size_t kGlideFrames = 16384;

// Processes silence until every glide has reached its target.
void letGlidesEnd(Effect& effect);

// Sets parameters, lets their glides end and suspends: no glide in progress
// and whatever the silence left in the effect's state cleared.
void settle(Effect& effect, std::initializer_list<std::pair<VstInt32, float>> values);

// The first frame after frame 0 that is not silent (0 if none): with an
// impulse in, where the first echo comes out.
std::size_t firstEcho(const std::vector<float>& samples);

// The first frame where left and right differ (0 if none).
std::size_t firstDifference(const Effect::Stereo& out);

// Checks the numbers and flags every effect of the suite shows: the ID,
// two inputs and outputs, the counts given, and mono/replacing support
// plus `extraFlags` (an editor).
void expectIdentity(Effect& effect, const char* uniqueId, VstInt32 numParams, VstInt32 numPrograms = 1,
                    VstInt32 extraFlags = 0);

// One parameter as a fresh instance shows it.
struct ParameterRow {
    const char* name;
    const char* label;
    float initial;
    const char* display;
};

// Checks each row exactly against parameter 0, 1, ..., and that the index
// just past the table and -1 are ignored (see expectIndexIgnored).
void expectParameterTable(Effect& effect, const std::vector<ParameterRow>& rows);

// A parameter index the effect does not have leaves the name, label and
// display buffers untouched and reads as 0.
void expectIndexIgnored(Effect& effect, VstInt32 index);

// The names a shared library exports (its ELF dynamic symbols, or its PE
// export table), sorted.
std::vector<std::string> exportedSymbols(const std::string& path);

}  // namespace plugtest
