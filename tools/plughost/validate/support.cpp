/*
 * Gives the plug-in validation checks their shared tools. Instance loads a plug-in with a host of
 * its own, passes it the sample rate and block size, and starts or stops processing; resume fails
 * the check if the plug-in changes its channel counts without telling the host. SignalSource
 * writes a chosen test signal into channel buffers and keeps a frame count across calls, so
 * periodic signals carry on from one block to the next. AudioBuffers owns guarded channels:
 * process fills them with guard samples, calls the plug-in and notes the first unwritten output,
 * and checkGuards then reports anything that call broke, so it must run after process. The text
 * helpers ask the plug-in for strings in guarded fields and format opcodes and numbers for failure
 * messages.
 */
#include "validate/support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "process/audio_thread_watch.h"
#include "validate/validate.h"

namespace plughost::validate {

namespace {

// Indexed by opcode number: opcodeName returns entry N for opcode N, so the order must follow the
// opcode values, and an opcode past the end is printed by number only.
const char* const kOpcodeNames[] = {"effOpen",
                                    "effClose",
                                    "effSetProgram",
                                    "effGetProgram",
                                    "effSetProgramName",
                                    "effGetProgramName",
                                    "effGetParamLabel",
                                    "effGetParamDisplay",
                                    "effGetParamName",
                                    "effGetVu",
                                    "effSetSampleRate",
                                    "effSetBlockSize",
                                    "effMainsChanged",
                                    "effEditGetRect",
                                    "effEditOpen",
                                    "effEditClose",
                                    "effEditDraw",
                                    "effEditMouse",
                                    "effEditKey",
                                    "effEditIdle",
                                    "effEditTop",
                                    "effEditSleep",
                                    "effIdentify",
                                    "effGetChunk",
                                    "effSetChunk",
                                    "effProcessEvents",
                                    "effCanBeAutomated",
                                    "effString2Parameter",
                                    "effGetNumProgramCategories",
                                    "effGetProgramNameIndexed",
                                    "effCopyProgram",
                                    "effConnectInput",
                                    "effConnectOutput",
                                    "effGetInputProperties",
                                    "effGetOutputProperties",
                                    "effGetPlugCategory",
                                    "effGetCurrentPosition",
                                    "effGetDestinationBuffer",
                                    "effOfflineNotify",
                                    "effOfflinePrepare",
                                    "effOfflineRun",
                                    "effProcessVarIo",
                                    "effSetSpeakerArrangement",
                                    "effSetBlockSizeAndSampleRate",
                                    "effSetBypass",
                                    "effGetEffectName",
                                    "effGetErrorText",
                                    "effGetVendorString",
                                    "effGetProductString",
                                    "effGetVendorVersion",
                                    "effVendorSpecific",
                                    "effCanDo",
                                    "effGetTailSize",
                                    "effIdle",
                                    "effGetIcon",
                                    "effSetViewPosition",
                                    "effGetParameterProperties",
                                    "effKeysRequired",
                                    "effGetVstVersion",
                                    "effEditKeyDown",
                                    "effEditKeyUp",
                                    "effSetEditKnobMode",
                                    "effGetMidiProgramName",
                                    "effGetCurrentMidiProgram",
                                    "effGetMidiProgramCategory",
                                    "effHasMidiProgramsChanged",
                                    "effGetMidiKeyName",
                                    "effBeginSetProgram",
                                    "effEndSetProgram",
                                    "effGetSpeakerArrangement",
                                    "effShellGetNextPlugin",
                                    "effStartProcess",
                                    "effStopProcess",
                                    "effSetTotalSampleToProcess",
                                    "effSetPanLaw",
                                    "effBeginLoadBank",
                                    "effBeginLoadProgram",
                                    "effSetProcessPrecision",
                                    "effGetNumMidiInputChannels",
                                    "effGetNumMidiOutputChannels"};

}  // namespace

const double kSampleRates[6] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
// Powers of two sit next to 1 and 511, an odd size one short of 512.
const int kBlockSizes[7] = {1, 32, 64, 511, 512, 1024, 4096};

// ---------------------------------------------------------------------------

Instance::Instance(const std::string& path) : ownHost(std::make_unique<Host>()) {
    // ownHost is built in the initializer list before this body runs, so the Plugin gets a
    // reference to a host that already exists.
    loaded = std::make_unique<Plugin>(path, *ownHost);
    // Counts are held to 0..256, so a negative count becomes 0 and anything larger becomes 256.
    inputCount = std::clamp(effect()->numInputs, 0, 256);
    outputCount = std::clamp(effect()->numOutputs, 0, 256);
}

// Both the flag and a non-null processReplacing pointer are needed, because a set flag alone does
// not mean the pointer can be called.
bool Instance::canReplace() const {
    const AEffect* record = loaded->effect();
    return (record->flags & effFlagsCanReplacing) != 0 && record->processReplacing != nullptr;
}

bool Instance::hasEditor() const { return (loaded->effect()->flags & effFlagsHasEditor) != 0; }

// Host and plug-in are told the same values, so host callbacks made during processing report what
// the plug-in was given.
void Instance::configure(double sampleRate, int maxBlock) {
    ownHost->setSampleRate(sampleRate);
    ownHost->setBlockSize(maxBlock);
    // The sample rate goes in the float argument and the block size in the integer value argument.
    loaded->dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    loaded->dispatch(effSetBlockSize, 0, maxBlock);
}

void Instance::resume() {
    // Taking the count before the two dispatches shows whether the plug-in called
    // audioMasterIOChanged during either of them.
    const int changesBefore = ownHost->ioChangeCount();
    loaded->dispatch(effMainsChanged, 0, 1);
    loaded->dispatch(effStartProcess);
    isRunning = true;
    // A host sizes its buffer lists from the counts it read; a plug-in may
    // change them only by telling the host (audioMasterIOChanged).
    const int nowInputs = effect()->numInputs, nowOutputs = effect()->numOutputs;
    if (nowInputs == inputCount && nowOutputs == outputCount) return;
    const std::string change = "from " + std::to_string(inputCount) + " in, " + std::to_string(outputCount) +
                               " out to " + std::to_string(nowInputs) + " in, " + std::to_string(nowOutputs) + " out";
    if (ownHost->ioChangeCount() == changesBefore)
        throw CheckFailed("effMainsChanged (resume) changed the channel counts " + change +
                          " without audioMasterIOChanged: a host keeps using the old counts");
    // The counts are adopted only when the change was announced, and they are clamped the same way
    // as in the constructor.
    inputCount = std::clamp(nowInputs, 0, 256);
    outputCount = std::clamp(nowOutputs, 0, 256);
}

// Stops in the reverse order of resume: processing ends first, then the power goes off.
void Instance::suspend() {
    loaded->dispatch(effStopProcess);
    loaded->dispatch(effMainsChanged, 0, 0);
    isRunning = false;
}

// ---------------------------------------------------------------------------

const char* signalName(Signal signal) {
    switch (signal) {
        case Signal::silence:
            return "silence";
        case Signal::noise:
            return "noise";
        case Signal::square:
            return "full-scale square";
        case Signal::dc:
            return "DC";
        case Signal::impulse:
            return "impulse";
        case Signal::hot:
            return "hot noise up to 300";
        case Signal::subnormal:
            return "subnormal numbers";
        case Signal::largest:
            return "largest finite floats";
        case Signal::nonFinite:
            return "NaN and infinity";
    }
    // Reached only for a value that matches no enumerator.
    return "?";
}

SignalSource::SignalSource(Signal kind, double sampleRate, uint32_t seed) : kind(kind), sampleRate(sampleRate) {
    // Gives each of 256 channels its own generator. The seeds differ by 104729 per channel and
    // 7919 per seed, with unsigned wraparound: seed 1, channel 2 gives 7919 + 209458 + 1 = 217378.
    for (uint32_t c = 0; c < 256; ++c) noise.emplace_back(seed * 7919u + c * 104729u + 1u);
}

void SignalSource::fill(const std::vector<float*>& channels, int frames) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kHotPeak = 300.0f;
    constexpr float kSmallest = std::numeric_limits<float>::denorm_min();
    // One period lasts a hundredth of a second and is never shorter than 2 frames: at 48000 Hz
    // that is 480 frames, so the signal is +1 for frames 0..239 and −1 for frames 240..479.
    const int64_t squarePeriod = std::max<int64_t>(2, static_cast<int64_t>(sampleRate / 100.0));
    for (std::size_t c = 0; c < channels.size(); ++c) {
        float* out = channels[c];
        // Channels past 256 reuse a generator, so channel 256 repeats channel 0's noise sequence.
        Random& random = noise[c % noise.size()];
        // The second channel of a pair gets the opposite sign where it matters.
        const float sign = c % 2 == 0 ? 1.0f : -1.0f;
        for (int i = 0; i < frames; ++i) {
            // n counts frames from construction, not from the block, so the square wave keeps its
            // phase across calls and the impulse appears only in the first block.
            const int64_t n = frame + i;
            float value = 0.0f;
            switch (kind) {
                case Signal::silence:
                    break;
                case Signal::noise:
                    value = random.bipolar();
                    break;
                case Signal::square:
                    value = (n % squarePeriod) < squarePeriod / 2 ? 1.0f : -1.0f;
                    break;
                case Signal::dc:
                    value = sign;
                    break;
                case Signal::impulse:
                    value = n == 0 ? 1.0f : 0.0f;
                    break;
                // A mix bus summed far past full scale, in floating point.
                case Signal::hot:
                    value = kHotPeak * random.bipolar();
                    break;
                // Below the smallest normal float (1.2e-38), of either sign.
                case Signal::subnormal:
                    value = kSmallest * static_cast<float>(random.below(1 << 20)) * (random.below(2) ? 1.0f : -1.0f);
                    break;
                // Runs of the largest float of each sign, of other lengths
                // on every channel, so that sums and differences of like and
                // unlike samples, within and across channels, overflow.
                case Signal::largest:
                    // Runs are 32, 48, 64 or 80 frames long for c % 4 = 0..3. For channel 1,
                    // frames 0..47 hold +max and frames 48..95 hold −max.
                    value = (n / (32 + 16 * static_cast<int64_t>(c % 4))) % 2 == 0 ? kMax : -kMax;
                    break;
                case Signal::nonFinite: {
                    // Three of the picks give NaN, +infinity or −infinity, and the rest give
                    // ordinary noise.
                    const int pick = random.below(8);
                    value = pick == 0   ? std::numeric_limits<float>::quiet_NaN()
                            : pick == 1 ? std::numeric_limits<float>::infinity()
                            : pick == 2 ? -std::numeric_limits<float>::infinity()
                                        : random.bipolar();
                    break;
                }
            }
            out[i] = value;
        }
    }
    // Advanced once per call, after every channel is written, so all channels share the same frame
    // numbering.
    frame += frames;
}

std::string NonFinite::describe() const {
    // A non-NaN value here is infinite, so its sign decides which infinity is named.
    const std::string what = std::isnan(value) ? "NaN" : (value > 0 ? "+infinity" : "-infinity");
    return what + " at frame " + std::to_string(frame) + " of output " + std::to_string(channel);
}

// ---------------------------------------------------------------------------

AudioBuffers::AudioBuffers(int inputs, int outputs, int maxFrames) : capacity(maxFrames) {
    for (int c = 0; c < inputs; ++c) {
        inputStore.emplace_back(maxFrames);
        // Each input gets a copy buffer: process saves the caller's samples in it, and checkGuards
        // compares the input against it afterwards.
        inputCopy.emplace_back(static_cast<std::size_t>(maxFrames), 0.0f);
    }
    for (int c = 0; c < outputs; ++c) outputStore.emplace_back(maxFrames);
    for (hostkit::GuardedSamples& channel : inputStore) inputChannels.push_back(channel.data());
    for (hostkit::GuardedSamples& channel : outputStore) outputChannels.push_back(channel.data());
    // One slot longer than the channel count, so the pointer lists always end in a null entry.
    inputPointers.assign(inputChannels.size() + 1, nullptr);
    outputPointers.assign(outputChannels.size() + 1, nullptr);
}

namespace {

float guardSample() {
    float value;
    // memcpy reinterprets the bit pattern without breaking aliasing rules.
    std::memcpy(&value, &hostkit::kGuardSampleBits, sizeof value);
    return value;
}

// Compares bits, not float values: a float comparison never matches a NaN pattern and treats +0
// and −0 as equal.
bool isGuard(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == hostkit::kGuardSampleBits;
}

// Guards before and after the channel, and guard samples past the frames
// of the last call.
bool guardsIntact(const hostkit::GuardedSamples& channel, int frames) {
    // Checks the store's own guard regions first, then the samples between this call's frame count
    // and the channel's capacity.
    if (!channel.guardsIntact()) return false;
    for (std::size_t i = static_cast<std::size_t>(frames); i < channel.frames(); ++i)
        if (!isGuard(channel.data()[i])) return false;
    return true;
}

}  // namespace

void AudioBuffers::process(Instance& instance, int frames, Call call, bool inPlace, float accumulateBase) {
    // The frame count is held to 0..capacity, and lastFrames keeps it for checkGuards.
    frames = std::clamp(frames, 0, capacity);
    lastFrames = frames;
    const auto count = static_cast<std::size_t>(frames);
    // Saves the input before the call, so writes into it can be detected and in-place results can
    // be undone afterwards.
    for (std::size_t c = 0; c < inputStore.size(); ++c)
        std::memcpy(inputCopy[c].data(), inputStore[c].data(), count * sizeof(float));
    // Refilled on every call, so changes the plug-in made to the pointer array last time are not
    // carried into this call.
    for (std::size_t c = 0; c < inputChannels.size(); ++c) inputPointers[c] = inputChannels[c];
    // Past this call's frames every buffer holds guard samples, so a write
    // one past a short block shows; a replacing call's own frames hold them
    // too, so a sample it leaves unwritten shows.
    const float guard = guardSample();
    for (float* input : inputChannels) std::fill(input + count, input + capacity, guard);
    for (std::size_t c = 0; c < outputChannels.size(); ++c) {
        // In place, an output shares its input's buffer; outputs beyond the input count still use
        // their own store.
        outputPointers[c] = inPlace && c < inputChannels.size() ? inputChannels[c] : outputChannels[c];
        std::fill(outputChannels[c] + count, outputChannels[c] + capacity, guard);
        // An accumulating call adds to accumulateBase. A replacing call into its own buffer starts
        // with guards, so any sample it skips keeps the guard pattern. An in-place output holds
        // input data instead, so unwritten samples cannot be seen there.
        if (call == Call::accumulating)
            std::fill_n(outputPointers[c], count, accumulateBase);
        else if (outputPointers[c] == outputChannels[c])
            std::fill_n(outputPointers[c], count, guard);
    }
    AEffect* effect = instance.effect();
    // Counts changed since these buffers were made (announced, or the resume
    // would have failed the check): the plug-in would get too short a list.
    if (effect->numInputs > static_cast<int>(inputChannels.size()) ||
        effect->numOutputs > static_cast<int>(outputChannels.size()))
        throw CheckNotApplicable(
            "the plug-in changed its channel counts (audioMasterIOChanged) after the check "
            "had made its buffers");
    {
        // The scope covers only the plug-in call, so noteProgress and the scans below run outside
        // it.
        watch::AudioCallScope audioThread;
        if (call == Call::replacing)
            effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), frames);
        else
            effect->process(effect, inputPointers.data(), outputPointers.data(), frames);
    }
    noteProgress();
    // The search stops at the first channel that has an unwritten frame and records that channel's
    // earliest such frame; outputs that share an input buffer are skipped.
    unwritten = {};
    for (std::size_t c = 0; c < outputChannels.size() && !unwritten.found; ++c)
        for (int i = 0; i < frames; ++i)
            if (outputPointers[c] == outputChannels[c] && isGuard(outputChannels[c][i])) {
                unwritten = NonFinite{true, static_cast<int>(c), i, guard};
                break;
            }
    // Moves the in-place results into the output stores, where firstNonFinite and checkGuards read
    // them. The inputs are then restored from the copy; without this, checkGuards would report the
    // plug-in's own in-place output as a write into the input.
    if (inPlace) {
        for (std::size_t c = 0; c < outputChannels.size() && c < inputChannels.size(); ++c) {
            std::memcpy(outputChannels[c], inputChannels[c], count * sizeof(float));
            std::memcpy(inputChannels[c], inputCopy[c].data(), count * sizeof(float));
        }
    }
}

// Uses the frame count from the most recent process call, so it checks that call and no earlier
// one.
void AudioBuffers::checkGuards(CheckRun& run, const std::string& where) {
    const std::string block = " of a block of " + std::to_string(lastFrames) + " frames (" + where + ")";
    for (std::size_t c = 0; c < outputStore.size(); ++c)
        if (!guardsIntact(outputStore[c], lastFrames))
            run.fail("wrote outside output buffer " + std::to_string(c) + block);
    if (unwritten.found)
        run.fail("processReplacing left output " + std::to_string(unwritten.channel) + " unwritten from frame " +
                 std::to_string(unwritten.frame) + block);
    for (std::size_t c = 0; c < inputStore.size(); ++c) {
        if (!guardsIntact(inputStore[c], lastFrames))
            run.fail("wrote outside input buffer " + std::to_string(c) + block);
        // Only the frames passed to the call are compared; the samples after them were already
        // checked as guards.
        if (std::memcmp(inputStore[c].data(), inputCopy[c].data(),
                        static_cast<std::size_t>(lastFrames) * sizeof(float)) != 0)
            run.fail("wrote into input buffer " + std::to_string(c) + " (" + where + ")");
    }
}

// Each channel stops at its first non-finite sample, and the earliest frame across channels wins.
// Ties keep the lower channel because the comparison is strict. For example, NaN at frame 10 on
// output 0 and infinity at frame 4 on output 1 gives output 1, frame blockStart + 4.
NonFinite AudioBuffers::firstNonFinite(int frames, int64_t blockStart) const {
    NonFinite found;
    for (std::size_t c = 0; c < outputChannels.size(); ++c)
        for (int i = 0; i < frames; ++i) {
            const float value = outputChannels[c][i];
            if (!std::isfinite(value) && (!found.found || blockStart + i < found.frame)) {
                found = NonFinite{true, static_cast<int>(c), blockStart + i, value};
                break;
            }
        }
    return found;
}

// ---------------------------------------------------------------------------

std::string textProblem(const hostkit::GuardedText& field) {
    // A write past the end takes precedence. A field that was written but has no terminator comes
    // next. An empty string means no problem.
    if (const auto past = field.firstWrittenPast())
        return "wrote past the " + std::to_string(field.size()) + " bytes the host gave (byte " +
               std::to_string(*past) + ")";
    if (field.touched() && !field.terminated())
        return "left the text without a terminator in " + std::to_string(field.size()) + " bytes";
    return "";
}

// effGetErrorText gets 256 bytes and every other opcode gets 64.
std::size_t textSizeFor(VstInt32 opcode) { return opcode == effGetErrorText ? 256 : 64; }

// A problem fails the run but the text is still returned, so the caller can keep checking what
// came back.
std::string askText(CheckRun& run, Instance& instance, VstInt32 opcode, VstInt32 index, const std::string& what) {
    hostkit::GuardedText field(textSizeFor(opcode));
    instance.plugin().dispatch(opcode, index, 0, field.data());
    const std::string problem = textProblem(field);
    if (!problem.empty()) run.fail(opcodeName(opcode) + " " + what + ": " + problem);
    return field.text();
}

std::string opcodeName(VstInt32 opcode) {
    // The count of known names comes from the table size. For example, 1 gives "effClose (1)" and
    // −1 gives "opcode (-1)".
    const auto known = static_cast<VstInt32>(sizeof kOpcodeNames / sizeof kOpcodeNames[0]);
    const std::string number = "(" + std::to_string(opcode) + ")";
    return opcode >= 0 && opcode < known ? std::string(kOpcodeNames[opcode]) + " " + number : "opcode " + number;
}

std::string formatSeconds(double seconds) {
    char text[32];
    // One decimal place: 12.345 becomes "12.3 s".
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

std::string formatFloat(float value) {
    char text[32];
    // Nine significant digits are enough to tell any two distinct floats apart in a message.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

int BlockPattern::next() {
    // A fixed size is returned unchanged; only kRandomBlocks draws a new size on each call.
    if (size != kRandomBlocks) return size;
    // Mostly small and odd sizes, now and then a large one.
    return random.below(4) == 0 ? 1 + random.below(kLargestRandomBlock) : 1 + random.below(300);
}

// Names the pattern for messages, using the same test on kRandomBlocks as next.
std::string BlockPattern::describe() const {
    return size == kRandomBlocks ? "random block sizes" : "blocks of " + std::to_string(size);
}

}  // namespace plughost::validate
