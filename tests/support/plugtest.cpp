#include "tests/support/plugtest.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

namespace plugtest {

namespace {

// Which TestHost answers for which effect. During the entry point the effect
// has no record yet, so the host being created for stands in.
std::mutex registryMutex;
std::map<AEffect*, TestHost*> hostsByEffect;
thread_local TestHost* hostInCreation = nullptr;

TestHost* findHost(AEffect* effect) {
    if (effect == nullptr) return hostInCreation;
    std::lock_guard<std::mutex> guard(registryMutex);
    auto found = hostsByEffect.find(effect);
    if (found != hostsByEffect.end()) return found->second;
    return hostInCreation;
}

}  // namespace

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

VstIntPtr TestHost::handle(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    {
        std::lock_guard<std::mutex> guard(mutex);
        recorded.push_back({opcode, index, value, opt});
    }
    if (answer) return answer(opcode, index, value, ptr, opt);
    return opcode == audioMasterVersion ? 2400 : 0;
}

VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    TestHost* host = findHost(effect);
    if (host == nullptr) return opcode == audioMasterVersion ? 2400 : 0;
    return host->handle(opcode, index, value, ptr, opt);
}

std::string pluginPath(const std::string& deliverable) {
    const std::string shipped = std::string(SUITE_PLUGIN_DIR) + "/" + deliverable + ".so";
    if (FILE* file = std::fopen(shipped.c_str(), "rb")) {
        std::fclose(file);
        return shipped;
    }
    return std::string(SUITE_TEST_PLUGIN_DIR) + "/" + deliverable + ".so";
}

Library::Library(const std::string& deliverable) {
    handle = dlopen(pluginPath(deliverable).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* message = dlerror();
        loadError = message != nullptr ? message : "dlopen failed";
    }
}

Library::~Library() {
    if (handle != nullptr) dlclose(handle);
}

void* Library::symbol(const char* name) const { return handle != nullptr ? dlsym(handle, name) : nullptr; }

Library::EntryPoint Library::entry() const {
    return reinterpret_cast<EntryPoint>(symbol("VSTPluginMain"));
}

AEffect* Library::create(TestHost& host) const {
    EntryPoint main = entry();
    if (main == nullptr) return nullptr;
    hostInCreation = &host;
    AEffect* effect = main(hostCallback);
    hostInCreation = nullptr;
    if (effect != nullptr) {
        std::lock_guard<std::mutex> guard(registryMutex);
        hostsByEffect[effect] = &host;
    }
    return effect;
}

AEffect* Library::createWith(audioMasterCallback callback) const {
    EntryPoint main = entry();
    return main != nullptr ? main(callback) : nullptr;
}

Effect::Effect(const Library& library, TestHost& host) : effect(library.create(host)) {}

Effect::~Effect() {
    if (effect != nullptr) close();
}

VstIntPtr Effect::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

VstIntPtr Effect::close() {
    AEffect* closing = effect;
    effect = nullptr;
    const VstIntPtr result = closing->dispatcher(closing, effClose, 0, 0, nullptr, 0.0f);
    std::lock_guard<std::mutex> guard(registryMutex);
    hostsByEffect.erase(closing);
    return result;
}

void Effect::setParameter(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
float Effect::getParameter(VstInt32 index) { return effect->getParameter(effect, index); }

std::string Effect::parameterName(VstInt32 index) { return textFromOpcode(effect, effGetParamName, index, 64); }
std::string Effect::parameterLabel(VstInt32 index) { return textFromOpcode(effect, effGetParamLabel, index, 9); }
std::string Effect::parameterDisplay(VstInt32 index) { return textFromOpcode(effect, effGetParamDisplay, index, 9); }
std::string Effect::programName() { return textFromOpcode(effect, effGetProgramName, 0, 33); }

void Effect::setSampleRate(float rate) { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
void Effect::suspend() { dispatch(effMainsChanged, 0, 0); }
void Effect::resume() { dispatch(effMainsChanged, 0, 1); }

Effect::Stereo Effect::processReplacing(const std::vector<float>& left, const std::vector<float>& right,
                                        float initialOutput) {
    return run(true, left, right, initialOutput);
}

Effect::Stereo Effect::process(const std::vector<float>& left, const std::vector<float>& right, float initialOutput) {
    return run(false, left, right, initialOutput);
}

Effect::Stereo Effect::run(bool replacing, const std::vector<float>& left, const std::vector<float>& right,
                           float initial) {
    std::vector<float> inLeft = left, inRight = right;
    Stereo out{std::vector<float>(left.size(), initial), std::vector<float>(left.size(), initial)};
    float* inputs[2] = {inLeft.data(), inRight.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    const auto frames = static_cast<VstInt32>(left.size());
    if (replacing)
        effect->processReplacing(effect, inputs, outputs, frames);
    else
        effect->process(effect, inputs, outputs, frames);
    return out;
}

std::string textFromOpcode(AEffect* effect, VstInt32 opcode, VstInt32 index, std::size_t size) {
    constexpr char kGuard = '\x5A';
    constexpr std::size_t kGuardBytes = 64;
    std::vector<char> buffer(size + kGuardBytes, kGuard);
    effect->dispatcher(effect, opcode, index, 0, buffer.data(), 0.0f);
    for (std::size_t i = size; i < buffer.size(); ++i) {
        if (buffer[i] != kGuard) {
            ADD_FAILURE() << "opcode " << opcode << " index " << index << " wrote past " << size << " bytes";
            break;
        }
    }
    if (std::all_of(buffer.begin(), buffer.begin() + size, [](char c) { return c == kGuard; })) return "<untouched>";
    const auto terminator = std::find(buffer.begin(), buffer.begin() + size, '\0');
    if (terminator == buffer.begin() + size) {
        ADD_FAILURE() << "opcode " << opcode << " index " << index << " left its text unterminated";
        return std::string(buffer.begin(), buffer.begin() + size);
    }
    return std::string(buffer.begin(), terminator);
}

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

void letGlidesEnd(Effect& effect) { effect.processReplacing(silence(kGlideFrames)); }

void settle(Effect& effect, std::initializer_list<std::pair<VstInt32, float>> values) {
    for (const auto& [index, value] : values) effect.setParameter(index, value);
    letGlidesEnd(effect);
    effect.suspend();
}

std::size_t firstEcho(const std::vector<float>& samples) {
    for (std::size_t i = 1; i < samples.size(); ++i)
        if (samples[i] != 0.0f) return i;
    return 0;
}

std::size_t firstDifference(const Effect::Stereo& out) {
    for (std::size_t i = 0; i < out.left.size(); ++i)
        if (out.left[i] != out.right[i]) return i;
    return 0;
}

void expectIdentity(Effect& effect, const char* uniqueId, VstInt32 numParams, VstInt32 numPrograms,
                    VstInt32 extraFlags) {
    EXPECT_EQ(fourCharText(effect->uniqueID), uniqueId);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numParams, numParams);
    EXPECT_EQ(effect->numPrograms, numPrograms);
    EXPECT_EQ(effect->flags, effFlagsCanMono | effFlagsCanReplacing | extraFlags);
}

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

void expectIndexIgnored(Effect& effect, VstInt32 index) {
    EXPECT_EQ(effect.parameterName(index), "<untouched>") << "index " << index;
    EXPECT_EQ(effect.parameterLabel(index), "<untouched>") << "index " << index;
    EXPECT_EQ(effect.parameterDisplay(index), "<untouched>") << "index " << index;
    EXPECT_EQ(effect.getParameter(index), 0.0f) << "index " << index;
}

std::vector<std::string> exportedSymbols(const std::string& path) {
    std::vector<std::string> names;
    const std::string command = "nm -D --defined-only '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.push_back(name);
    }
    pclose(pipe);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace plugtest
