// What the validator's checks share: a plug-in instance with its own host,
// channel buffers with guard samples, test signals, a small random source,
// text buffers with guard bytes, and processing calls that watch the audio
// thread and check what comes out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/vst2/host.h"
#include "frame/vst2.h"
#include "hostkit/guarded_memory.h"
#include "plugin/plugin.h"

namespace plughost::validate {

class CheckRun;

// xorshift32: the same numbers on every machine and build.
class Random {
public:
    explicit Random(uint32_t seed) : state(seed != 0 ? seed : 0x9e3779b9u) {}
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }  // 0 <= x < 1
    float bipolar() { return 2.0f * unit() - 1.0f; }
    int below(int count) { return static_cast<int>(next() % static_cast<uint32_t>(count)); }

private:
    uint32_t state;
};

// One plug-in instance with a host of its own, opened (effOpen) on creation
// and closed (effClose) on destruction. Throws Failure when it does not load.
class Instance {
public:
    explicit Instance(const std::string& path);
    Plugin& plugin() { return *loaded; }
    Host& host() { return *ownHost; }
    AEffect* effect() { return loaded->effect(); }
    int inputs() const { return inputCount; }
    int outputs() const { return outputCount; }
    bool canReplace() const;
    bool hasEditor() const;

    // Tells rate and largest block, as a host does before switching on.
    void configure(double sampleRate, int maxBlock);
    void resume();   // effMainsChanged 1, then effStartProcess
    void suspend();  // effStopProcess, then effMainsChanged 0
    bool running() const { return isRunning; }

private:
    std::unique_ptr<Host> ownHost;
    std::unique_ptr<Plugin> loaded;
    int inputCount = 0;
    int outputCount = 0;
    bool isRunning = false;
};

// What real audio can hold (silence to hot signals of a few hundred and
// subnormal numbers), and what only a broken source gives: the largest
// finite floats, NaN and infinities.
enum class Signal { silence, noise, square, dc, impulse, hot, subnormal, largest, nonFinite };
const char* signalName(Signal signal);

// Produces a signal block after block, each channel its own.
class SignalSource {
public:
    SignalSource(Signal kind, double sampleRate, uint32_t seed = 1);
    void fill(const std::vector<float*>& channels, int frames);

private:
    Signal kind;
    double sampleRate;
    int64_t frame = 0;
    std::vector<Random> noise;
};

// Where a non-finite sample came out.
struct NonFinite {
    bool found = false;
    int channel = 0;
    int64_t frame = 0;
    float value = 0.0f;
    std::string describe() const;  // "NaN at frame 123 of output 0"
};

enum class Call { replacing, accumulating };

// Input and output channels of one plug-in, each with guard samples before
// and after, and the pointer arrays the plug-in gets (one more entry than
// channels, null, so that a plug-in that reads past its count finds null).
class AudioBuffers {
public:
    AudioBuffers(int inputs, int outputs, int maxFrames);
    int maxFrames() const { return capacity; }
    std::vector<float*>& inputs() { return inputChannels; }
    std::vector<float*>& outputs() { return outputChannels; }

    // Processes frames from the inputs into the outputs on this thread, with
    // the thread marked as audio thread. Accumulating calls get outputs
    // filled with `accumulateBase` first. inPlace hands the plug-in its
    // inputs as outputs too (the outputs receive a copy of the result).
    void process(Instance& instance, int frames, Call call, bool inPlace = false, float accumulateBase = 0.0f);

    // Fails the check when a guard sample changed (before a buffer, or past
    // the frames of the last call), when a replacing call left an output
    // sample unwritten or, for inputs, when the plug-in wrote into them.
    void checkGuards(CheckRun& run, const std::string& where);
    // The first non-finite sample of the last processed block, counted from
    // blockStart.
    NonFinite firstNonFinite(int frames, int64_t blockStart) const;

private:
    int capacity;
    std::vector<hostkit::GuardedSamples> inputStore, outputStore;
    std::vector<std::vector<float>> inputCopy;
    std::vector<float*> inputChannels, outputChannels;
    std::vector<float*> inputPointers, outputPointers;
    int lastFrames = 0;
    NonFinite unwritten;  // the first output sample the last replacing call left
};

// "" when the plug-in kept to the field and terminated what it wrote, else
// what went wrong.
std::string textProblem(const hostkit::GuardedText& field);

// What a host gives the text opcodes: names, labels and display texts the
// usual 64 bytes, error texts 256. Display texts must still keep to 8
// characters, which is checked on its own.
std::size_t textSizeFor(VstInt32 opcode);
constexpr std::size_t kDisplayCharacters = 8;

// Asks a text opcode with a guarded buffer; fails the check on an overrun or
// a missing terminator, naming `what`.
std::string askText(CheckRun& run, Instance& instance, VstInt32 opcode, VstInt32 index, const std::string& what);

// Names of opcodes for messages: "effGetParamDisplay (7)".
std::string opcodeName(VstInt32 opcode);

std::string formatSeconds(double seconds);
std::string formatFloat(float value);

// Rates and block sizes of the processing checks.
extern const double kSampleRates[6];
extern const int kBlockSizes[7];
constexpr int kRandomBlocks = 0;  // stands for a random sequence of sizes
constexpr int kLargestRandomBlock = 4096;

// The next block size of a pattern: fixed, or random (1..4096).
class BlockPattern {
public:
    BlockPattern(int size, uint32_t seed) : size(size), random(seed) {}
    int next();
    int largest() const { return size == kRandomBlocks ? kLargestRandomBlock : size; }
    std::string describe() const;

private:
    int size;
    Random random;
};

}  // namespace plughost::validate
