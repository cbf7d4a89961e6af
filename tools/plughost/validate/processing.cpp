// Processing: sample rates x block sizes x input signals with every output
// finite, recovery after NaN input, blocks of 0 frames, process against
// processReplacing and in-place buffers, suspend/resume cycles, and random
// automation every 32 samples, output against the way the signal is cut into
// blocks, and buffers read after a call returned.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "process/audio_thread_watch.h"
#include "validate/support.h"
#include "validate/validate.h"

namespace plughost::validate {

namespace {

constexpr double kSignalSeconds = 0.1;
constexpr double kQuietSeconds = 0.1;
// Silence after the largest floats: long enough for the first repeat of an
// echo one beat long at 60 BPM.
constexpr double kAfterLargestSeconds = 1.5;
constexpr double kSettleSeconds = 1.0;
constexpr double kRecoveredSeconds = 0.5;

Call callFor(Instance& instance) { return instance.canReplace() ? Call::replacing : Call::accumulating; }

int64_t framesOf(double seconds, double rate) { return static_cast<int64_t>(seconds * rate); }

std::string rateText(double rate) { return std::to_string(static_cast<int>(rate)) + " Hz"; }

// Processes `frames` frames of a signal in the pattern's blocks; checks the
// guards of every block and returns the first non-finite output.
NonFinite feed(CheckRun& run, Instance& instance, AudioBuffers& buffers, SignalSource& source, BlockPattern& pattern,
               int64_t frames, const std::string& where) {
    NonFinite first;
    int64_t done = 0;
    const Call call = callFor(instance);
    while (done < frames) {
        const int block = static_cast<int>(std::min<int64_t>(pattern.next(), frames - done));
        source.fill(buffers.inputs(), block);
        buffers.process(instance, block, call);
        buffers.checkGuards(run, where);
        if (!first.found) first = buffers.firstNonFinite(block, done);
        done += block;
    }
    return first;
}

struct Configuration {
    double rate;
    int blockSize;  // or kRandomBlocks
};

std::vector<Configuration> configurations(int strictness, bool everyBlockSize) {
    std::vector<Configuration> all;
    if (strictness < 5) return {{44100.0, 512}};
    for (double rate : kSampleRates) {
        if (everyBlockSize) {
            for (int size : kBlockSizes) all.push_back({rate, size});
        } else {
            all.push_back({rate, 512});
        }
        all.push_back({rate, kRandomBlocks});
    }
    return all;
}

std::string describe(const Configuration& configuration, const BlockPattern& pattern) {
    return rateText(configuration.rate) + ", " + pattern.describe();
}

// Outputs of a whole render, channel by channel.
using Outputs = std::vector<std::vector<float>>;

// Noise through a fresh instance at 44100 Hz in blocks of 512. `before` runs
// ahead of each block (0-frame calls, say); `inPlace` and `call` choose how.
Outputs renderNoise(CheckRun& run, int blocks, Call call, bool inPlace,
                    void (*before)(CheckRun&, Instance&, AudioBuffers&) = nullptr, float accumulateBase = 0.0f) {
    Instance instance(run.path());
    instance.configure(44100.0, 512);
    instance.resume();
    AudioBuffers buffers(instance.inputs(), instance.outputs(), 512);
    SignalSource noise(Signal::noise, 44100.0, 11);
    Outputs outputs(static_cast<std::size_t>(instance.outputs()));
    for (int b = 0; b < blocks; ++b) {
        noise.fill(buffers.inputs(), 512);
        if (before != nullptr) before(run, instance, buffers);
        buffers.process(instance, 512, call, inPlace, accumulateBase);
        buffers.checkGuards(run, inPlace ? "in place" : call == Call::accumulating ? "process" : "processReplacing");
        for (std::size_t c = 0; c < outputs.size(); ++c)
            outputs[c].insert(outputs[c].end(), buffers.outputs()[c], buffers.outputs()[c] + 512);
    }
    instance.suspend();
    return outputs;
}

// Where two renders first differ, or "" when they are the same bit for bit.
std::string firstDifference(const Outputs& a, const Outputs& b) {
    for (std::size_t c = 0; c < a.size() && c < b.size(); ++c)
        for (std::size_t i = 0; i < a[c].size() && i < b[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return "frame " + std::to_string(i) + " of output " + std::to_string(c) + ": " + formatFloat(a[c][i]) +
                       " against " + formatFloat(b[c][i]);
    return "";
}

// Noise through a fresh instance at 44100 Hz, cut into blocks of the given
// sizes in turn, with no suspend between them.
Outputs renderNoiseInBlocks(CheckRun& run, int64_t frames, const std::vector<int>& sizes) {
    const int largest = *std::max_element(sizes.begin(), sizes.end());
    Instance instance(run.path());
    instance.configure(44100.0, largest);
    instance.resume();
    AudioBuffers buffers(instance.inputs(), instance.outputs(), largest);
    SignalSource noise(Signal::noise, 44100.0, 13);
    Outputs outputs(static_cast<std::size_t>(instance.outputs()));
    for (std::size_t b = 0; frames > 0; ++b) {
        const int block = static_cast<int>(std::min<int64_t>(sizes[b % sizes.size()], frames));
        noise.fill(buffers.inputs(), block);
        buffers.process(instance, block, callFor(instance));
        buffers.checkGuards(run, "blocks of changing size");
        for (std::size_t c = 0; c < outputs.size(); ++c)
            outputs[c].insert(outputs[c].end(), buffers.outputs()[c], buffers.outputs()[c] + block);
        frames -= block;
    }
    instance.suspend();
    return outputs;
}

// Channel buffers on pages of their own, which can be made unreadable.
class PageBuffers {
public:
    PageBuffers(int channels, int frames) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        channelBytes = (static_cast<std::size_t>(frames) * sizeof(float) + page - 1) / page * page;
        bytes = std::max<std::size_t>(1, static_cast<std::size_t>(channels)) * channelBytes;
        base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw Failure("cannot map buffers");
    }
    ~PageBuffers() { munmap(base, bytes); }
    PageBuffers(const PageBuffers&) = delete;
    PageBuffers& operator=(const PageBuffers&) = delete;

    float* channel(int index) {
        return reinterpret_cast<float*>(static_cast<char*>(base) + static_cast<std::size_t>(index) * channelBytes);
    }
    void readable(bool state) { mprotect(base, bytes, state ? PROT_READ | PROT_WRITE : PROT_NONE); }

private:
    void* base = nullptr;
    std::size_t channelBytes = 0, bytes = 0;
};

// A few of the opcodes a host calls between blocks, a different parameter
// and program each time: parameters set and read, their texts, program
// names, changes and numbers.
void betweenBlocks(CheckRun& run, Instance& instance, Random& random, int block, const std::string& when) {
    Plugin& plugin = instance.plugin();
    const int parameters = std::min(instance.effect()->numParams, 64);
    const int programs = std::min(instance.effect()->numPrograms, 64);
    const std::string after = " after block " + std::to_string(block + 1) + when;
    if (parameters > 0) {
        const int index = random.below(parameters);
        const std::string which = "(" + std::to_string(index) + ")";
        run.step("setParameter" + which + after);
        plugin.setParameter(index, random.unit());
        run.step("getParameter" + which + after);
        (void)plugin.getParameter(index);
        for (VstInt32 opcode : {effGetParamDisplay, effGetParamName, effGetParamLabel, effCanBeAutomated}) {
            run.step(opcodeName(opcode) + " " + std::to_string(index) + after);
            if (opcode == effCanBeAutomated)
                plugin.dispatch(opcode, index);
            else
                askText(run, instance, opcode, index, "parameter " + std::to_string(index));
        }
    }
    run.step(opcodeName(effGetProgramName) + after);
    askText(run, instance, effGetProgramName, 0, "");
    if (programs > 0) {
        const int program = random.below(programs);
        run.step(opcodeName(effGetProgramNameIndexed) + " " + std::to_string(program) + after);
        askText(run, instance, effGetProgramNameIndexed, program, "program " + std::to_string(program));
        run.step(opcodeName(effSetProgram) + " " + std::to_string(program) + after);
        plugin.dispatch(effSetProgram, 0, program);
        run.step(opcodeName(effGetProgram) + after);
        plugin.dispatch(effGetProgram);
    }
    run.step(opcodeName(effIdle) + after);
    plugin.dispatch(effIdle);
}

constexpr float kUntouched = 12345.0f;

// Before each block: calls of 0 frames, which must neither write nor change
// what comes next.
void zeroFrameCalls(CheckRun& run, Instance& instance, AudioBuffers& buffers) {
    for (Call call : {Call::replacing, Call::accumulating}) {
        if (call == Call::replacing && !instance.canReplace()) continue;
        if (call == Call::accumulating && instance.effect()->process == nullptr) continue;
        for (float* output : buffers.outputs()) std::fill_n(output, buffers.maxFrames(), kUntouched);
        AEffect* effect = instance.effect();
        std::vector<float*> inputs = buffers.inputs(), outputs = buffers.outputs();
        inputs.push_back(nullptr);
        outputs.push_back(nullptr);
        if (call == Call::replacing)
            effect->processReplacing(effect, inputs.data(), outputs.data(), 0);
        else
            effect->process(effect, inputs.data(), outputs.data(), 0);
        for (std::size_t c = 0; c < buffers.outputs().size(); ++c)
            if (buffers.outputs()[c][0] != kUntouched)
                run.fail(std::string(call == Call::replacing ? "processReplacing" : "process") +
                         " of 0 frames wrote output " + std::to_string(c));
    }
}

// Output that goes wrong only for input no real audio holds (the largest
// floats, NaN, infinities): a fault at strictness 10, a warning below.
void absurdInputFault(CheckRun& run, const std::string& problem) {
    if (run.strictness() >= 10) run.fail(problem);
    run.warn(problem + " (only for input no real audio holds)");
}

// The largest floats once more with the parameters far from their defaults:
// a gain above 1 times the largest float overflows where a default of 0 dB
// does not. Settled first, since many plug-ins glide to a new value. Not at
// the very top of every range, where filters are documented to run away.
// Returns the settings left out.
std::set<std::string> largestWithSettings(CheckRun& run) {
    std::set<std::string> skipped;
    const char* const settingNames[] = {"every parameter at 0", "every parameter at 0.75", "random parameters",
                                        "other random parameters"};
    for (double rate : kSampleRates) {
        Instance instance(run.path());
        const int parameters = std::min(instance.effect()->numParams, 2000);
        if (parameters == 0) return skipped;
        BlockPattern pattern(512, 1);
        instance.configure(rate, 512);
        AudioBuffers buffers(instance.inputs(), instance.outputs(), 512);
        Random random(static_cast<uint32_t>(rate) + 3);
        for (int setting = 0; setting < 4; ++setting) {
            const std::string where = rateText(rate) + ", " + settingNames[setting] + ", input 'largest finite floats'";
            run.step(where);
            for (int i = 0; i < parameters; ++i)
                instance.plugin().setParameter(i, setting == 0 ? 0.0f : setting == 1 ? 0.75f : random.unit());
            instance.resume();
            // Settings at which ordinary input already gives non-finite
            // output (a filter running away at full resonance, say) are the
            // plug-in's own affair: nothing is learnt from them here.
            SignalSource noise(Signal::noise, rate), silence(Signal::silence, rate), largest(Signal::largest, rate);
            if (feed(run, instance, buffers, noise, pattern, framesOf(kSettleSeconds, rate), where).found) {
                skipped.insert(settingNames[setting]);
                instance.suspend();
                continue;
            }
            const struct {
                SignalSource& source;
                double seconds;
                const char* stretch;
            } stretches[] = {{largest, kSignalSeconds, "in the largest floats"},
                             {silence, kAfterLargestSeconds, "in the silence after"}};
            for (const auto& stretch : stretches) {
                const NonFinite bad =
                    feed(run, instance, buffers, stretch.source, pattern, framesOf(stretch.seconds, rate), where);
                if (bad.found) {
                    absurdInputFault(run,
                                     "non-finite output (" + where + "): " + bad.describe() + " " + stretch.stretch);
                    return skipped;
                }
            }
            instance.suspend();
        }
    }
    return skipped;
}

}  // namespace

void checkSignals(CheckRun& run) {
    // What real audio holds at every level; the largest floats, which only a
    // broken source gives, from strictness 9.
    std::vector<Signal> signals = {Signal::silence, Signal::noise, Signal::square,   Signal::dc,
                                   Signal::impulse, Signal::hot,   Signal::subnormal};
    if (run.strictness() >= 9) signals.push_back(Signal::largest);
    const auto all = configurations(run.strictness(), true);
    std::unique_ptr<Instance> instance;
    double instanceRate = 0.0;
    bool largestOverflows = false;
    for (const Configuration& configuration : all) {
        // One instance per rate; a new block size while suspended, as hosts do.
        if (configuration.rate != instanceRate) {
            run.step("new instance at " + rateText(configuration.rate));
            instance = std::make_unique<Instance>(run.path());
            instanceRate = configuration.rate;
        }
        if (instance->outputs() == 0) run.notApplicable("no outputs");
        BlockPattern pattern(configuration.blockSize, static_cast<uint32_t>(configuration.rate));
        instance->configure(configuration.rate, pattern.largest());
        AudioBuffers buffers(instance->inputs(), instance->outputs(), pattern.largest());
        for (Signal signal : signals) {
            if (signal == Signal::largest && largestOverflows) continue;
            const std::string where = describe(configuration, pattern) + ", input '" + signalName(signal) + "'";
            run.step(where);
            instance->resume();
            SignalSource source(signal, configuration.rate);
            std::string problem;
            NonFinite bad =
                feed(run, *instance, buffers, source, pattern, framesOf(kSignalSeconds, configuration.rate), where);
            if (bad.found) problem = "non-finite output (" + where + "): " + bad.describe();
            SignalSource silence(Signal::silence, configuration.rate);
            const double quiet = signal == Signal::largest ? kAfterLargestSeconds : kQuietSeconds;
            if (problem.empty()) {
                bad = feed(run, *instance, buffers, silence, pattern, framesOf(quiet, configuration.rate), where);
                bad.frame += framesOf(kSignalSeconds, configuration.rate);
                if (bad.found) problem = "non-finite output in the silence after it (" + where + "): " + bad.describe();
            }
            instance->suspend();
            if (problem.empty()) continue;
            if (signal != Signal::largest) run.fail(problem);
            absurdInputFault(run, problem);
            // What overflowed may stay in the instance's state.
            largestOverflows = true;
            instanceRate = 0.0;
        }
    }
    std::string settingsDetail;
    if (run.strictness() >= 9 && !largestOverflows) {
        settingsDetail = "; the largest floats also with every parameter at 0, at 0.75 and random";
        for (const std::string& skipped : largestWithSettings(run))
            settingsDetail += " (not with " + skipped + ": output not finite for noise there)";
    }
    run.detail(std::to_string(all.size()) + " rate and block configurations x " + std::to_string(signals.size()) +
               " signals" + settingsDetail);
}

void checkRecovery(CheckRun& run) {
    const auto all = configurations(run.strictness(), run.strictness() >= 9);
    std::unique_ptr<Instance> instance;
    double instanceRate = 0.0;
    for (const Configuration& configuration : all) {
        if (configuration.rate != instanceRate) {
            instance = std::make_unique<Instance>(run.path());
            instanceRate = configuration.rate;
        }
        if (instance->outputs() == 0) run.notApplicable("no outputs");
        BlockPattern pattern(configuration.blockSize, static_cast<uint32_t>(configuration.rate) + 5);
        instance->configure(configuration.rate, pattern.largest());
        AudioBuffers buffers(instance->inputs(), instance->outputs(), pattern.largest());
        const std::string where = describe(configuration, pattern);
        run.step(where);
        instance->resume();
        SignalSource noise(Signal::noise, configuration.rate, 5), nonFinite(Signal::nonFinite, configuration.rate, 9);
        feed(run, *instance, buffers, noise, pattern, framesOf(kSignalSeconds, configuration.rate), where);
        feed(run, *instance, buffers, nonFinite, pattern, framesOf(0.05, configuration.rate), where);
        feed(run, *instance, buffers, noise, pattern, framesOf(kSettleSeconds, configuration.rate), where);
        const NonFinite bad =
            feed(run, *instance, buffers, noise, pattern, framesOf(kRecoveredSeconds, configuration.rate), where);
        if (bad.found) {
            absurdInputFault(run, "output still not finite " + formatSeconds(kSettleSeconds) +
                                      " after NaN and infinite input ended (" + where + "): " + bad.describe() +
                                      " of the stretch after that");
            return;
        }
        instance->suspend();
    }
    run.detail(std::to_string(all.size()) + " configurations");
}

void checkZeroFrames(CheckRun& run) {
    const int blocks = 44100 / 512;
    const Call call = Instance(run.path()).canReplace() ? Call::replacing : Call::accumulating;
    const Outputs with = renderNoise(run, blocks, call, false, &zeroFrameCalls);
    const Outputs without = renderNoise(run, blocks, call, false);
    const std::string difference = firstDifference(with, without);
    if (difference.empty()) return;
    if (!firstDifference(without, renderNoise(run, blocks, call, false)).empty())
        run.notApplicable("two instances give different output (see 'identical output')");
    run.fail("blocks of 0 frames changed what came next: " + difference);
}

void checkProcessCalls(CheckRun& run) {
    Instance probe(run.path());
    if (probe.outputs() == 0) run.notApplicable("no outputs");
    const bool replacing = probe.canReplace(), accumulating = probe.effect()->process != nullptr;
    const int blocks = 22050 / 512;
    std::string detail;
    if (accumulating) {
        // process adds to what the buffer holds. What it adds may differ from
        // what processReplacing writes (a send effect adds only its wet
        // part), and many plug-ins overwrite the buffer or leave it alone:
        // hosts accept all of these. What they cannot accept is output that
        // depends on the buffer's content in any other way.
        constexpr float kFirstBase = 0.25f, kSecondBase = -0.5f;
        const Outputs first = renderNoise(run, blocks, Call::accumulating, false, nullptr, kFirstBase);
        const Outputs second = renderNoise(run, blocks, Call::accumulating, false, nullptr, kSecondBase);
        const Outputs replaced = replacing ? renderNoise(run, blocks, Call::replacing, false) : Outputs{};
        bool adds = true, overwrites = true, untouched = true, addsReplacing = replacing;
        for (std::size_t c = 0; c < first.size(); ++c)
            for (std::size_t i = 0; i < first[c].size(); ++i) {
                const float a = first[c][i] - kFirstBase, b = second[c][i] - kSecondBase;
                const float tolerance = 1e-5f * (1.0f + std::fabs(a));
                if (!(std::fabs(a - b) <= tolerance)) adds = false;
                if (first[c][i] != second[c][i]) overwrites = false;
                if (first[c][i] != kFirstBase || second[c][i] != kSecondBase) untouched = false;
                if (replacing && !(std::fabs(a - replaced[c][i]) <= tolerance)) addsReplacing = false;
            }
        if (!adds && !overwrites)
            run.fail(
                "process neither adds to the output buffer nor overwrites it: its output depends on what the "
                "buffer held");
        detail = untouched       ? "process leaves the outputs alone (accepted)"
                 : addsReplacing ? "process adds what processReplacing writes"
                 : adds          ? "process adds a signal of its own (accepted)"
                                 : "process overwrites (accepted)";
    }
    if (replacing && probe.inputs() > 0) {
        // Hosts may hand the same buffers as inputs and outputs.
        const Outputs separate = renderNoise(run, blocks, Call::replacing, false);
        const Outputs same = renderNoise(run, blocks, Call::replacing, true);
        const std::string difference = firstDifference(separate, same);
        if (!difference.empty()) {
            if (!firstDifference(separate, renderNoise(run, blocks, Call::replacing, false)).empty())
                run.notApplicable("two instances give different output (see 'identical output')");
            run.fail("processReplacing in place (inputs and outputs the same buffers) gives other output: " +
                     difference);
        }
        detail += std::string(detail.empty() ? "" : "; ") + "in place as separate";
    }
    if (!replacing) detail += "; no processReplacing";
    run.detail(detail);
}

void checkSuspendResume(CheckRun& run) {
    Instance instance(run.path());
    if (instance.outputs() == 0) run.notApplicable("no outputs");
    Random random(77);
    // What a scanner does: switched off without ever being switched on.
    run.step("suspend before any resume");
    instance.suspend();
    double rate = 44100.0;
    instance.configure(rate, kLargestRandomBlock);
    // What a host loading a project does: switched on twice.
    instance.resume();
    instance.resume();
    AudioBuffers buffers(instance.inputs(), instance.outputs(), kLargestRandomBlock);
    BlockPattern pattern(kRandomBlocks, 78);
    SignalSource noise(Signal::noise, rate, 79);
    const int cycles = run.strictness() >= 9 ? 400 : 150;
    int64_t frame = 0;
    for (int block = 0; block < cycles; ++block) {
        const int pick = random.below(16);
        if (pick == 0) {
            run.step("suspend and resume before block " + std::to_string(block));
            instance.suspend();
            instance.resume();
        } else if (pick == 1) {
            run.step("new rate and block size before block " + std::to_string(block));
            instance.suspend();
            rate = kSampleRates[random.below(6)];
            instance.configure(rate, kLargestRandomBlock);
            instance.resume();
        } else if (pick == 2) {
            run.step("suspend twice and resume before block " + std::to_string(block));
            instance.suspend();
            instance.suspend();
            instance.resume();
        }
        const int frames = pattern.next();
        noise.fill(buffers.inputs(), frames);
        buffers.process(instance, frames, callFor(instance));
        buffers.checkGuards(run, "suspend/resume cycles");
        const NonFinite bad = buffers.firstNonFinite(frames, frame);
        if (bad.found) run.fail("non-finite output between suspend/resume cycles: " + bad.describe());
        frame += frames;
    }
    instance.suspend();
    run.detail(std::to_string(cycles) + " blocks");
}

void checkAutomation(CheckRun& run) {
    std::vector<double> rates = {44100.0, 96000.0};
    if (run.strictness() >= 9) rates.assign(std::begin(kSampleRates), std::end(kSampleRates));
    for (double rate : rates) {
        Instance instance(run.path());
        if (instance.outputs() == 0) run.notApplicable("no outputs");
        const int parameters = std::min(instance.effect()->numParams, 2000);
        if (parameters == 0) run.notApplicable("no parameters");
        constexpr int kEvery = 32;
        instance.configure(rate, kEvery);
        instance.resume();
        AudioBuffers buffers(instance.inputs(), instance.outputs(), kEvery);
        SignalSource noise(Signal::noise, rate, 31);
        Random random(static_cast<uint32_t>(rate));
        const int64_t frames = framesOf(1.0, rate);
        run.step("automation every 32 samples at " + rateText(rate));
        for (int64_t frame = 0; frame < frames; frame += kEvery) {
            // Every parameter, or 64 of them at random when there are many.
            for (int n = 0; n < std::min(parameters, 64); ++n) {
                const int index = parameters <= 64 ? n : random.below(parameters);
                instance.plugin().setParameter(index, random.unit());
            }
            noise.fill(buffers.inputs(), kEvery);
            buffers.process(instance, kEvery, callFor(instance));
            buffers.checkGuards(run, "automation");
            const NonFinite bad = buffers.firstNonFinite(kEvery, frame);
            if (bad.found)
                run.fail("non-finite output with random automation every 32 samples at " + rateText(rate) + ": " +
                         bad.describe());
        }
        instance.suspend();
    }
}

void checkBlockSizes(CheckRun& run) {
    Instance probe(run.path());
    if (probe.outputs() == 0) run.notApplicable("no outputs");
    constexpr int64_t kFrames = 22050;
    run.step("noise in blocks of 512, then of 64");
    const Outputs large = renderNoiseInBlocks(run, kFrames, {512});
    if (!firstDifference(large, renderNoiseInBlocks(run, kFrames, {64})).empty())
        run.notApplicable("output depends on the block size, so changes of it are not compared");
    const std::vector<int> changing = {512, 64, 333, 1, 128, 511, 7};
    run.step("noise in blocks of changing size without suspend");
    const std::string difference = firstDifference(large, renderNoiseInBlocks(run, kFrames, changing));
    if (!difference.empty())
        run.fail("output changes when only the block size changes (512, 64, 333, 1, 128, 511, 7 without suspend): " +
                 difference);
}

void checkBufferLifetime(CheckRun& run) {
    Instance instance(run.path());
    const int inputs = instance.inputs(), outputs = instance.outputs();
    if (outputs == 0) run.notApplicable("no outputs");
    constexpr int kFrames = 256, kBlocks = 64;
    instance.configure(44100.0, kFrames);
    instance.resume();
    // Two sets used in turn: the one not in a call cannot be read, so a
    // plug-in that keeps a buffer pointer past its call crashes right here.
    PageBuffers sets[2] = {{inputs + outputs, kFrames}, {inputs + outputs, kFrames}};
    sets[1].readable(false);
    SignalSource noise(Signal::noise, 44100.0, 17);
    Random random(19);
    const std::string unreadable = " between processing calls, with the last call's buffers unreadable";
    for (int b = 0; b < kBlocks; ++b) {
        run.step("block " + std::to_string(b + 1) + " on buffers that are unreadable between calls (a crash here " +
                 "is a read after a call returned)");
        PageBuffers& set = sets[b % 2];
        set.readable(true);
        std::vector<float*> in, out;
        for (int c = 0; c < inputs; ++c) in.push_back(set.channel(c));
        for (int c = 0; c < outputs; ++c) out.push_back(set.channel(inputs + c));
        noise.fill(in, kFrames);
        for (float* channel : out) std::fill_n(channel, kFrames, 0.0f);
        in.push_back(nullptr);
        out.push_back(nullptr);
        AEffect* effect = instance.effect();
        {
            watch::AudioCallScope audioThread;
            if (instance.canReplace())
                effect->processReplacing(effect, in.data(), out.data(), kFrames);
            else
                effect->process(effect, in.data(), out.data(), kFrames);
        }
        set.readable(false);
        // What a host calls between blocks (automation, its parameter and
        // program views), any of which a plug-in may wrongly serve from the
        // last call's buffers.
        betweenBlocks(run, instance, random, b, unreadable);
    }
    sets[0].readable(true);
    sets[1].readable(true);
    instance.suspend();
    run.detail(std::to_string(kBlocks) +
               " blocks, each set of buffers unreadable outside its calls, with parameter, text and program opcodes "
               "between them");
}

namespace {

bool isSubnormal(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // By its bits: with denormals-are-zero set, comparisons call it 0.
    return (bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0;
}

}  // namespace

void checkDenormals(CheckRun& run) {
    Instance instance(run.path());
    if (instance.outputs() == 0) run.notApplicable("no outputs");
    constexpr double kRate = 44100.0, kBurstSeconds = 0.1, kMostRatio = 3.0, kMostSubnormalSeconds = 0.1;
    constexpr int kBlock = 512, kRounds = 3;
    const bool timed = run.strictness() >= 9;
    const double tailSeconds = timed ? 3.0 : 1.0;
    instance.configure(kRate, kBlock);
    AudioBuffers buffers(instance.inputs(), instance.outputs(), kBlock);
    const Call call = callFor(instance);
    // Frames of output holding a subnormal number, in the last signal fed.
    int64_t subnormalFrames = 0;
    // The median seconds of a processing call over `seconds` of a signal:
    // a busy machine's pauses land in few blocks and move it little.
    const auto medianCost = [&](SignalSource& source, double seconds) {
        std::vector<double> costs;
        subnormalFrames = 0;
        for (int64_t left = framesOf(seconds, kRate); left > 0; left -= kBlock) {
            const int block = static_cast<int>(std::min<int64_t>(kBlock, left));
            source.fill(buffers.inputs(), block);
            const auto start = std::chrono::steady_clock::now();
            buffers.process(instance, block, call);
            costs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            buffers.checkGuards(run, "burst, then silence");
            for (int i = 0; i < block; ++i)
                for (const float* output : buffers.outputs())
                    if (isSubnormal(output[i])) {
                        ++subnormalFrames;
                        break;
                    }
        }
        std::nth_element(costs.begin(), costs.begin() + static_cast<std::ptrdiff_t>(costs.size() / 2), costs.end());
        return costs[costs.size() / 2];
    };
    // Subnormal numbers in the output are what the time a plug-in loses to
    // them comes from, on a processor where they are slow; counted, they
    // mean the same on every processor.
    run.step("a full-scale burst, then silence: subnormal numbers in the output");
    instance.resume();
    SignalSource firstBurst(Signal::noise, kRate, 29), firstSilence(Signal::silence, kRate);
    medianCost(firstBurst, kBurstSeconds);
    medianCost(firstSilence, tailSeconds);
    instance.suspend();
    const double subnormalSeconds = static_cast<double>(subnormalFrames) / kRate;
    char counted[200];
    std::snprintf(counted, sizeof counted,
                  "%lld frames (%.2f s) of the %.1f s of silence after a burst hold subnormal numbers in the output",
                  static_cast<long long>(subnormalFrames), subnormalSeconds, tailSeconds);
    if (subnormalSeconds > kMostSubnormalSeconds) {
        const std::string problem =
            std::string(counted) + "; at most " + formatSeconds(kMostSubnormalSeconds) + " is accepted";
        if (timed) run.fail(problem);
        run.warn(problem + " (a failure at strictness 9)");
    }
    if (!timed) {
        run.detail(counted);
        return;
    }
    // The least of a few rounds of each, in turn.
    double noiseCost = 1e30, tailCost = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        run.step("noise, then a full-scale burst followed by silence, round " + std::to_string(round + 1));
        instance.resume();
        SignalSource noise(Signal::noise, kRate, 23), burst(Signal::noise, kRate, 29), silence(Signal::silence, kRate);
        noiseCost = std::min(noiseCost, medianCost(noise, tailSeconds));
        instance.suspend();
        instance.resume();
        medianCost(burst, kBurstSeconds);
        tailCost = std::min(tailCost, medianCost(silence, tailSeconds));
        instance.suspend();
    }
    const double ratio = tailCost / std::max(noiseCost, 1e-9);
    char text[160];
    std::snprintf(text, sizeof text,
                  "silence after a burst costs %.1fx what noise does (%.1f us against %.1f us a block)", ratio,
                  1e6 * tailCost, 1e6 * noiseCost);
    if (ratio > kMostRatio) run.fail(std::string(text) + ": numbers decaying into denormals");
    run.detail(std::string(text) + "; " + counted);
}

}  // namespace plughost::validate
