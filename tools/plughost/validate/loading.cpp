// Loading: the entry point, a host too old to be served, the record's sanity,
// many instances created and closed, and two instances that must agree.
#include <algorithm>
#include <cstring>
#include <memory>

#include "audio_thread_watch.h"
#include "errors.h"
#include "hostkit/plugin_library.h"
#include "validate/support.h"
#include "validate/validate.h"

namespace plughost::validate {

namespace {

// A host from before version numbers: answers 0 to everything.
VstIntPtr versionZeroHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

// Noise through one instance in blocks of 512 at 44100 Hz.
void processNoise(Instance& instance, AudioBuffers& buffers, SignalSource& noise, int blocks) {
    const Call call = instance.canReplace() ? Call::replacing : Call::accumulating;
    for (int b = 0; b < blocks; ++b) {
        noise.fill(buffers.inputs(), 512);
        buffers.process(instance, 512, call);
    }
}

}  // namespace

void checkEntryPoint(CheckRun& run) {
    if (run.lv2()) return checkLv2EntryPoint(run);
    hostkit::PluginLibrary library(run.path());
    if (!library.loaded()) run.fail("does not load: " + library.error());
    const bool modern = library.symbol(hostkit::kModernEntryName) != nullptr;
    const bool classic = library.symbol(hostkit::kClassicEntryName) != nullptr;
    if (!modern && !classic) run.fail("exports neither VSTPluginMain nor main");
    run.step("creating an instance");
    try {
        Instance instance(run.path());
        run.step("closing the instance (effClose)");
    } catch (const Failure& error) {
        run.fail(error.what());
    }
    run.detail(modern && classic ? "VSTPluginMain and main" : modern ? "VSTPluginMain" : "main");
}

void checkVersionZeroHost(CheckRun& run) {
    hostkit::PluginLibrary library(run.path());
    if (!library.loaded()) run.fail("does not load: " + library.error());
    const hostkit::EntryPoint main = library.entryPoint();
    if (main == nullptr) run.fail("exports neither VSTPluginMain nor main");

    // The first call may set up what the library keeps for good; the second
    // shows what each call keeps.
    run.step("entry point with a host answering version 0");
    AEffect* first = main(&versionZeroHost);
    const int64_t before = watch::liveAllocations();
    AEffect* second = main(&versionZeroHost);
    const int64_t kept = watch::liveAllocations() - before;
    for (AEffect* effect : {first, second}) {
        if (effect == nullptr) continue;
        // A plug-in may serve such a host; then its record must be whole.
        if (effect->magic != kEffectMagic || effect->dispatcher == nullptr)
            run.fail("returned a record that is not an effect to a host answering version 0");
        run.step("effClose of the effect made for a version-0 host");
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
    if (second != nullptr) {
        run.detail("creates an effect even for a host answering version 0 (accepted)");
        return;
    }
    if (watch::available() && kept > 0)
        run.fail("returned null to a host answering version 0 but kept " + std::to_string(kept) +
                 " heap blocks each time");
    run.detail("returns null");
}

void checkRecord(CheckRun& run) {
    Instance instance(run.path());
    const AEffect* record = instance.effect();
    const auto fail = [&](const std::string& why) { run.fail("record: " + why); };
    if (record->numInputs < 0 || record->numInputs > 256 || record->numOutputs < 0 || record->numOutputs > 256)
        fail(std::to_string(record->numInputs) + " inputs and " + std::to_string(record->numOutputs) +
             " outputs is no plug-in");
    if (record->numParams > 0 && (record->setParameter == nullptr || record->getParameter == nullptr))
        fail("parameters but no setParameter or getParameter");
    if ((record->flags & effFlagsCanReplacing) != 0 && record->processReplacing == nullptr)
        fail("claims processReplacing (effFlagsCanReplacing) but has none");
    if (record->process == nullptr && record->processReplacing == nullptr) fail("no processing function");
    // Hosts of the last interface revision call this slot as 64-bit
    // processing when it is set.
    void* doubleSlot = nullptr;
    std::memcpy(&doubleSlot, record->future, sizeof doubleSlot);
    if (doubleSlot != nullptr && (record->flags & effFlagsCanDoubleReplacing) == 0)
        fail("the slot after processReplacing is set without the flag for 64-bit processing");
    if (record->initialDelay < 0) fail("negative initial delay " + std::to_string(record->initialDelay));
    run.detail(std::to_string(record->numInputs) + " in, " + std::to_string(record->numOutputs) + " out, " +
               std::to_string(record->numParams) + " parameters, " + std::to_string(record->numPrograms) + " programs" +
               ((record->flags & effFlagsHasEditor) != 0 ? ", editor" : ""));
}

void checkInstances(CheckRun& run) {
    // Held loaded for the whole check, as a host does while it creates
    // instance after instance.
    hostkit::PluginLibrary library(run.path());
    const int cycles = run.strictness() >= 9 ? 100 : 10;
    constexpr int kWarmUp = 3;
    int64_t liveAfterWarmUp = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        run.step("instance " + std::to_string(cycle + 1) + " of " + std::to_string(cycles));
        {
            Instance instance(run.path());
            if (instance.outputs() > 0) {
                instance.configure(44100.0, 512);
                instance.resume();
                AudioBuffers buffers(instance.inputs(), instance.outputs(), 512);
                SignalSource noise(Signal::noise, 44100.0);
                processNoise(instance, buffers, noise, 2);
                instance.suspend();
            }
        }
        if (cycle + 1 == kWarmUp) liveAfterWarmUp = watch::liveAllocations();
    }
    // Every instance leaving something behind is a leak; the first ones may
    // set up what the library keeps for good.
    const int64_t grown = watch::liveAllocations() - liveAfterWarmUp;
    const int measured = cycles - kWarmUp;
    if (watch::available() && grown >= measured)
        run.fail("keeps about " + std::to_string(grown / measured) +
                 " heap blocks per instance after effClose (a leak)");

    // Several alive at once, processed in turn and closed out of order.
    constexpr int kTogether = 8;
    run.step(std::to_string(kTogether) + " instances at once");
    std::vector<std::unique_ptr<Instance>> instances;
    std::vector<std::unique_ptr<AudioBuffers>> buffers;
    for (int i = 0; i < kTogether; ++i) {
        instances.push_back(std::make_unique<Instance>(run.path()));
        Instance& instance = *instances.back();
        buffers.push_back(std::make_unique<AudioBuffers>(instance.inputs(), instance.outputs(), 512));
        instance.configure(i % 2 == 0 ? 44100.0 : 48000.0, 512);
        instance.resume();
    }
    SignalSource noise(Signal::noise, 44100.0);
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < kTogether; ++i)
            if (instances[static_cast<std::size_t>(i)]->outputs() > 0)
                processNoise(*instances[static_cast<std::size_t>(i)], *buffers[static_cast<std::size_t>(i)], noise, 1);
    for (int i : {3, 0, 7, 5, 1, 6, 2, 4}) {
        run.step("closing instance " + std::to_string(i + 1) + " of " + std::to_string(kTogether));
        instances[static_cast<std::size_t>(i)]->suspend();
        instances[static_cast<std::size_t>(i)].reset();
    }
    run.detail(std::to_string(cycles) + " created and closed, " + std::to_string(kTogether) + " at once");
}

void checkIdenticalInstances(CheckRun& run) {
    Instance first(run.path()), second(run.path());
    if (first.outputs() == 0) run.notApplicable("no outputs");
    AudioBuffers firstBuffers(first.inputs(), first.outputs(), 512),
        secondBuffers(second.inputs(), second.outputs(), 512);
    for (Instance* instance : {&first, &second}) {
        instance->configure(44100.0, 512);
        instance->resume();
    }
    // Block by block in turn, so that state the two share shows.
    SignalSource firstNoise(Signal::noise, 44100.0, 7), secondNoise(Signal::noise, 44100.0, 7);
    const Call call = first.canReplace() ? Call::replacing : Call::accumulating;
    const int blocks = 44100 / 512;
    for (int b = 0; b < blocks; ++b) {
        firstNoise.fill(firstBuffers.inputs(), 512);
        secondNoise.fill(secondBuffers.inputs(), 512);
        firstBuffers.process(first, 512, call);
        secondBuffers.process(second, 512, call);
        for (int c = 0; c < first.outputs(); ++c) {
            const float* a = firstBuffers.outputs()[static_cast<std::size_t>(c)];
            const float* b2 = secondBuffers.outputs()[static_cast<std::size_t>(c)];
            for (int i = 0; i < 512; ++i)
                if (std::memcmp(&a[i], &b2[i], sizeof(float)) != 0)
                    run.fail("two instances fed the same noise differ at frame " + std::to_string(b * 512 + i) +
                             " of output " + std::to_string(c) + " (" + formatFloat(a[i]) + " and " +
                             formatFloat(b2[i]) + ")");
        }
    }
}

}  // namespace plughost::validate
