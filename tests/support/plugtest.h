// A scripted host for tests: loads a built plug-in with dlopen, calls its
// entry point and drives the effect only through the binary interface.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "frame/vst2.h"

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
class TestHost {
public:
    std::function<VstIntPtr(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)> answer;

    std::vector<HostCall> calls() const;
    int countCalls(VstInt32 opcode) const;
    void clearCalls();

    VstIntPtr handle(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

private:
    mutable std::mutex mutex;
    std::vector<HostCall> recorded;
};

// The host callback handed to plug-ins; it finds the TestHost of the effect.
VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

// Full path of a built plug-in, e.g. pluginPath("Ketterhollow Nulo"); test-only
// plug-ins are found in their own folder.
std::string pluginPath(const std::string& deliverable);

// A loaded plug-in library (dlopen with local binding); unloads on destruction.
class Library {
public:
    explicit Library(const std::string& deliverable);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool loaded() const { return handle != nullptr; }
    std::string error() const { return loadError; }
    void* symbol(const char* name) const;

    using EntryPoint = AEffect* (*)(audioMasterCallback);
    EntryPoint entry() const;

    // Calls the entry point with the test host's callback bound to host.
    AEffect* create(TestHost& host) const;
    // Calls the entry point with an arbitrary callback (may be null).
    AEffect* createWith(audioMasterCallback callback) const;

private:
    void* handle = nullptr;
    std::string loadError;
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

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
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
};

// Runs a text-writing opcode into a buffer surrounded by guard bytes and
// fails the current test if the plug-in writes past `size` bytes or leaves
// the text unterminated. Returns the text, or "<untouched>" when nothing was
// written.
std::string textFromOpcode(AEffect* effect, VstInt32 opcode, VstInt32 index, std::size_t size = 9);

std::string fourCharText(VstInt32 id);

// Defined dynamic symbols exported by a shared library (from its ELF dynamic
// symbol table), sorted.
std::vector<std::string> exportedSymbols(const std::string& path);

}  // namespace plugtest
