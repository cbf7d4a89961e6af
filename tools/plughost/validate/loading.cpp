// Loading: the entry point, a host too old to be served, the record's sanity,
// many instances created and closed, and two instances that must agree.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// After a C library header, which says whether it is glibc.
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli/errors.h"
#include "hostkit/guarded_memory.h"
#include "hostkit/plugin_library.h"
#include "process/audio_thread_watch.h"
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

// Whether seedHeap can fill what the allocator hands out (not under a
// sanitizer, whose allocator fills memory its own way).
bool heapSeeded() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

// Makes every heap block handed out from now on come filled with `fill`
// (0: as the allocator leaves it). glibc fills the blocks it hands out
// itself, except those from the few small ones it keeps per thread, which
// come back as they were: those are taken out of its way here and held
// until the fill ends.
void seedHeap(unsigned char fill) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Its per-thread cache: up to 7 blocks of each size to 1032 bytes, in
    // steps of 16.
    constexpr std::size_t kCachedSizes = 64, kCachedEach = 7, kSmallest = 24, kStep = 16;
    static void* held[kCachedSizes][kCachedEach];
    static bool holding = false;
    if (holding) {
        for (auto& row : held)
            for (void* block : row) std::free(block);
        holding = false;
    }
    // glibc fills a block it hands out with the complement of this byte.
    mallopt(M_PERTURB, fill == 0 ? 0 : static_cast<unsigned char>(~fill));
    if (fill == 0) return;
    for (std::size_t s = 0; s < kCachedSizes; ++s)
        for (std::size_t n = 0; n < kCachedEach; ++n) held[s][n] = std::malloc(kSmallest + s * kStep);
    holding = true;
#else
    (void)fill;
#endif
}

// What a plug-in claiming no parameters answers to parameter opcodes for
// index 0, or "" when it answers none.
std::string parameterOpcodeAnswered(Instance& instance) {
    Plugin& plugin = instance.plugin();
    for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
        hostkit::GuardedText field(textSizeFor(opcode));
        plugin.dispatch(opcode, 0, 0, field.data());
        if (field.touched() && field.terminated() && !field.text().empty())
            return opcodeName(opcode) + " gives parameter 0 the text '" + field.text() + "'";
    }
    if (plugin.dispatch(effCanBeAutomated, 0) != 0) return opcodeName(effCanBeAutomated) + " answers 1 for parameter 0";
    hostkit::GuardedBytes properties(kVstParameterPropertiesSize);
    if (plugin.dispatch(effGetParameterProperties, 0, 0, properties.data()) != 0)
        return opcodeName(effGetParameterProperties) + " describes parameter 0";
    return "";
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
    // From 2.4 on hosts call processReplacing only: without it such a host
    // cannot process the plug-in at all.
    const VstIntPtr version = instance.plugin().dispatch(effGetVstVersion);
    if (version >= 2400 && !instance.canReplace()) {
        const std::string problem = "reports version " + std::to_string(version) + " but has no processReplacing" +
                                    (record->processReplacing != nullptr ? " flag (effFlagsCanReplacing)" : "") +
                                    ", which the interface requires from 2.4 on";
        if (run.strictness() >= 5) fail(problem);
        run.warn("record: " + problem);
    }
    if (record->numParams == 0) {
        const std::string answered = parameterOpcodeAnswered(instance);
        if (!answered.empty()) run.warn("numParams is 0, yet " + answered + ": hosts will never show those parameters");
    }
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
    // Each instance is made, switched on and called on a heap seeded with a
    // fill of its own, in the same order every run: state a plug-in leaves
    // uninitialised differs between the two every time, not only when the
    // heap happens to hold leftovers, and the printed command fails again.
    constexpr unsigned char kFirstFill = 0x3c, kSecondFill = 0x3d;  // floats of about 0.01 and 0.05
    seedHeap(kFirstFill);
    Instance first(run.path());
    first.configure(44100.0, 512);
    first.resume();
    seedHeap(kSecondFill);
    Instance second(run.path());
    second.configure(44100.0, 512);
    second.resume();
    seedHeap(0);
    if (first.outputs() == 0) run.notApplicable("no outputs");
    AudioBuffers firstBuffers(first.inputs(), first.outputs(), 512),
        secondBuffers(second.inputs(), second.outputs(), 512);
    // Block by block in turn, so that state the two share shows.
    SignalSource firstNoise(Signal::noise, 44100.0, 7), secondNoise(Signal::noise, 44100.0, 7);
    const Call call = first.canReplace() ? Call::replacing : Call::accumulating;
    const int blocks = 44100 / 512;
    for (int b = 0; b < blocks; ++b) {
        firstNoise.fill(firstBuffers.inputs(), 512);
        secondNoise.fill(secondBuffers.inputs(), 512);
        seedHeap(kFirstFill);
        firstBuffers.process(first, 512, call);
        seedHeap(kSecondFill);
        secondBuffers.process(second, 512, call);
        seedHeap(0);
        for (int c = 0; c < first.outputs(); ++c) {
            const float* a = firstBuffers.outputs()[static_cast<std::size_t>(c)];
            const float* b2 = secondBuffers.outputs()[static_cast<std::size_t>(c)];
            for (int i = 0; i < 512; ++i)
                if (std::memcmp(&a[i], &b2[i], sizeof(float)) != 0)
                    run.fail("two instances fed the same noise differ at frame " + std::to_string(b * 512 + i) +
                             " of output " + std::to_string(c) + " (" + formatFloat(a[i]) + " and " +
                             formatFloat(b2[i]) + "): state shared between instances, or left uninitialised" +
                             (heapSeeded() ? " (each instance's heap memory came filled with other bytes)" : ""));
        }
    }
    if (heapSeeded()) run.detail("each instance on heap memory filled with other bytes");
}

}  // namespace plughost::validate
