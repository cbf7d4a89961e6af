/*
 * Turns one fuzzer input into a run of host calls against a fresh plug-in instance, and aborts on
 * plug-in behaviour the sanitizers do not report. Bytes reads the input front to back, and the
 * generator functions turn its bytes into hostile floats, indices, rates, frame counts, signals,
 * texts and events. FuzzHost answers the plug-in's callbacks from HostAnswers, which an action may
 * redraw at any point. Session sends effOpen, then at most kMaxActions actions, each chosen by one
 * byte, then effClose; each call gets exactly sized memory that is checked afterwards.
 * runHostSequence binds FuzzHost through createEffect and unbinds it only after the session has
 * closed the effect.
 */
#include "tests/fuzz/host_sequence.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "hostkit/guarded_memory.h"
#include "hostkit/host_callback.h"

namespace fuzzhost {

namespace {

// Special values shared by hostileFloat, sampleRateFor and fillSignal; negating the quiet NaN
// gives a NaN with the sign bit set.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMaxFloat = std::numeric_limits<float>::max();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

// Bounds that keep one input fast: a sequence of at most this many actions,
// blocks of at most this many frames, and this many calls that may rebuild
// an effect's buffers (suspend, resume, sample rate).
constexpr int kMaxActions = 512;
constexpr VstInt32 kMaxFrames = 4100;
// dispatch counts down from this, so the 25th rebuilding call of a run and every later one is
// never sent and answers 0.
constexpr int kMaxRebuilds = 24;
// Every pointer the host hands over for a record points at this many zeroed
// bytes, more than any record of the interface needs.
constexpr std::size_t kRecordBytes = 4096;

// A fault of the plug-in that no sanitizer sees: say what, then crash so the
// fuzzer keeps the input.
[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    // The message goes straight to stderr; abort raises a signal the fuzzer records as a crash,
    // which a normal exit would not.
    std::va_list arguments;
    va_start(arguments, format);
    std::fputs("plug-in fault: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputs("\n", stderr);
    va_end(arguments);
    std::abort();
}

// FUZZ_TRACE set: every call to the plug-in is printed, to read what an
// input does.
bool tracing() {
    // Read once, on the first call; changing FUZZ_TRACE later in the process has no effect.
    static const bool on = std::getenv("FUZZ_TRACE") != nullptr;
    return on;
}

// Reads the input front to back; past the end every read gives 0, so a
// short input is a shorter sequence of the same kind.
class Bytes {
public:
    // Keeps the caller's pointer, so the data must outlive the reader, as it does within one call
    // of runHostSequence.
    Bytes(const uint8_t* data, std::size_t size) : data(data), size(size) {}

    // True once every byte has been read; Session::run stops drawing actions then.
    bool empty() const { return position >= size; }
    uint8_t u8() { return position < size ? data[position++] : 0; }
    // Each read is its own statement: the order of operands within one
    // expression is unspecified, and inputs must replay alike whatever
    // compiler built the host.
    uint16_t u16() {
        // Little-endian: bytes 0x34 then 0x12 give 0x1234; with one byte left, the high half reads
        // as 0.
        const unsigned low = u8();
        const unsigned high = u8();
        return static_cast<uint16_t>(low | (high << 8));
    }
    uint32_t u32() {
        const uint32_t low = u16();
        const uint32_t high = u16();
        // Two u16 reads, so four bytes in order with the first pair low; u64 builds on this the
        // same way.
        return low | (high << 16);
    }
    uint64_t u64() {
        const uint64_t low = u32();
        const uint64_t high = u32();
        return low | (high << 32);
    }
    // Only the lowest bit counts, so bytes 2 and 3 give false and true.
    bool flag() { return (u8() & 1) != 0; }
    // Four input bytes become a float bit for bit, so NaNs with payloads, infinities and denormals
    // all occur; memcpy copies the bits without reading the integer through a float type.
    float rawFloat() {
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

private:
    const uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

// One byte chooses the element by u8 % N; listing an element twice, as chooseHostAnswers does with
// valid, doubles its odds. Past the end of input the first element is picked.
template <typename T, std::size_t N>
T pick(Bytes& in, const T (&choices)[N]) {
    return choices[in.u8() % N];
}

// A float a host might pass by mistake or on purpose: specials, extremes,
// the usual range, or any bit pattern.
float hostileFloat(Bytes& in) {
    // One byte picks among twenty kinds; 15 to 17 share the uniform range, so it comes up three
    // times as often as any single special value. Past the end of input this gives NaN.
    switch (in.u8() % 20) {
        case 0:
            return kNaN;
        case 1:
            return -kNaN;
        case 2:
            return kInf;
        case 3:
            return -kInf;
        case 4:
            return kMaxFloat;
        case 5:
            return -kMaxFloat;
        case 6:
            return kDenormal;
        case 7:
            // A negative multiple of the smallest denormal, from 1 to 256 times it.
            return -kDenormal * static_cast<float>(1 + in.u8());
        case 8:
            return std::numeric_limits<float>::min();
        case 9:
            return 0.0f;
        case 10:
            return -0.0f;
        case 11:
            return 1e30f;
        case 12:
            return -1e30f;
        case 13:
            return 1.0f;
        case 14:
            return -1.0f;
        case 15:
        case 16:
        case 17:
            // From 0 to 1 inclusive: u16 0 gives 0 and 65535 gives 1.
            return static_cast<float>(in.u16()) / 65535.0f;
        case 18:
            // Sixteen bits read as signed, over 8192: from -4 for -32768 up to just under 4.
            return static_cast<float>(static_cast<int16_t>(in.u16())) / 8192.0f;
        default:
            return in.rawFloat();
    }
}

// Used for the index and value of any opcode; past the end of input it gives 0.
VstIntPtr hostileInteger(Bytes& in) {
    switch (in.u8() % 10) {
        case 0:
            return 0;
        case 1:
            return 1;
        case 2:
            return -1;
        case 3:
            return in.u8();
        case 4:
            return in.u16();
        case 5:
            return std::numeric_limits<VstInt32>::max();
        case 6:
            return std::numeric_limits<VstInt32>::min();
        case 7:
            return std::numeric_limits<VstIntPtr>::max();
        case 8:
            return std::numeric_limits<VstIntPtr>::min();
        default:
            return static_cast<VstIntPtr>(in.u64());
    }
}

// Mostly a valid index, sometimes just outside or far outside.
VstInt32 indexFor(Bytes& in, VstInt32 count) {
    // Cases 0 to 3, half the draws, give a valid index: with count 10 and a next byte of 23 the
    // index is 3. With count 0 that branch gives 0 rather than dividing by zero.
    switch (in.u8() % 8) {
        case 4:
            return -1;
        case 5:
            return count;
        case 6:
            return in.flag() ? std::numeric_limits<VstInt32>::min() : std::numeric_limits<VstInt32>::max();
        case 7:
            // Any 32-bit pattern, negative ones included.
            return static_cast<VstInt32>(in.u32());
        default:
            return count > 0 ? static_cast<VstInt32>(in.u8() % count) : 0;
    }
}

float sampleRateFor(Bytes& in) {
    // Usual rates first, then zero, negative, NaN, infinite, tiny and huge rates for the opt
    // argument of effSetSampleRate.
    static const float rates[] = {44100.0f,  48000.0f,  96000.0f, 192000.0f, 22050.0f, 8000.0f, 88200.0f, 11025.0f,
                                  384000.0f, 0.0f,      -0.0f,    -44100.0f, -1.0f,    kNaN,    kInf,     -kInf,
                                  1e-30f,    kDenormal, 0.5f,     1.0f,      1e9f,     1e30f,   kMaxFloat};
    // One draw in eight is any bit pattern; past the end of input this branch is taken and gives
    // 0.0f.
    if (in.u8() % 8 == 0) return in.rawFloat();
    return pick(in, rates);
}

VstIntPtr blockSizeFor(Bytes& in) {
    // Sizes for effSetBlockSize's value: zero, negative, odd, powers of two and the limits of both
    // integer widths.
    static const VstIntPtr sizes[] = {0,
                                      -1,
                                      -512,
                                      1,
                                      32,
                                      64,
                                      511,
                                      512,
                                      1024,
                                      4096,
                                      8192,
                                      65536,
                                      std::numeric_limits<VstInt32>::max(),
                                      std::numeric_limits<VstInt32>::min(),
                                      std::numeric_limits<VstIntPtr>::max()};
    // One draw in eight is any size from 0 to 65535.
    if (in.u8() % 8 == 0) return in.u16();
    return pick(in, sizes);
}

VstInt32 frameCountFor(Bytes& in) {
    // Cases 6 to 11, half the draws, give 1 to kMaxFrames frames: u16 4100 gives 1 and u16 4099
    // gives 4100. The other cases give zero, negative and fixed block lengths.
    switch (in.u8() % 12) {
        case 0:
            return 0;
        case 1:
            return -1;
        case 2:
            // From -1 down to -65536.
            return -static_cast<VstInt32>(in.u16()) - 1;
        case 3:
            return std::numeric_limits<VstInt32>::min();
        case 4:
            return 1;
        case 5:
            // Fixed block lengths, two of them above kMaxFrames.
            return pick(in, {32, 64, 511, 512, 1024, 4096});
        default:
            return static_cast<VstInt32>(in.u16() % kMaxFrames) + 1;
    }
}

// Xorshift on 32 bits: a nonzero state never becomes zero, which is why fillSignal sets the lowest
// bit of its seed.
uint32_t nextNoise(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

float noiseSample(uint32_t& state) {
    // The state read as a signed integer over 2^31, so samples lie in [-1, 1).
    return static_cast<float>(static_cast<int32_t>(nextNoise(state))) / 2147483648.0f;
}

// Fills a block with one kind of signal, hostile values included.
void fillSignal(Bytes& in, float* samples, VstInt32 frames) {
    // Nothing to fill for zero or negative counts; this also keeps the % n of impulse and spike
    // positions from dividing by zero.
    if (frames <= 0) return;
    const auto n = static_cast<std::size_t>(frames);
    switch (in.u8() % 9) {
        case 0:
            std::fill(samples, samples + n, 0.0f);
            break;
        case 1:
            std::fill(samples, samples + n, hostileFloat(in));
            break;
        case 2: {  // full-scale square
            const float level = hostileFloat(in);
            // Half a period of 1 to 256 samples: with 3 the block reads level three times, then
            // -level three times, and so on.
            const std::size_t half = 1 + in.u8();
            for (std::size_t i = 0; i < n; ++i) samples[i] = (i / half) % 2 == 0 ? level : -level;
            break;
        }
        case 3: {  // impulse
            std::fill(samples, samples + n, 0.0f);
            // u16 % n keeps the impulse inside the block.
            const std::size_t at = in.u16() % n;
            samples[at] = hostileFloat(in);
            break;
        }
        case 4:  // any bit patterns
            for (std::size_t i = 0; i < n; ++i) samples[i] = in.rawFloat();
            break;
        case 5:  // denormals of both signs
            // Steps from -3 to 3 times the smallest denormal, repeating every 7 samples, so zero
            // and both signs occur.
            for (std::size_t i = 0; i < n; ++i)
                samples[i] = kDenormal * static_cast<float>(static_cast<int>(i % 7) - 3);
            break;
        default: {  // scaled noise with a few hostile spikes
            // The OR sets the lowest bit, so the xorshift state is never zero.
            uint32_t state = in.u32() | 1u;
            const float scale = hostileFloat(in);
            for (std::size_t i = 0; i < n; ++i) samples[i] = scale * noiseSample(state);
            // Up to seven spikes, each anywhere in the block and possibly on the same sample.
            for (int spikes = in.u8() % 8; spikes > 0; --spikes) {
                const std::size_t at = in.u16() % n;
                samples[at] = hostileFloat(in);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// The host side: what the plug-in gets when it calls back.

enum class TimeInfoMode { none, valid, partial };

// What FuzzHost tells the plug-in; the defaults answer like a plain host until chooseHostAnswers
// redraws them.
struct HostAnswers {
    TimeInfoMode timeInfo = TimeInfoMode::valid;
    double tempo = 120.0;
    double ppqOffset = 0.0;
    VstInt32 timeSigNumerator = 4;
    VstInt32 timeSigDenominator = 4;
    VstInt32 transportFlags = kVstTransportPlaying;
    VstInt32 partialFlags = 0;  // which fields a partial answer marks valid
    // Returned as is for audioMasterGetSampleRate; 0 is one of the drawn answers, and fillTimeInfo
    // then uses 44100 for its own arithmetic.
    VstIntPtr sampleRate = 44100;
    VstIntPtr blockSize = 512;
    // 0 lets respond answer by whether a processing call is running; any other value is returned
    // as it stands.
    VstIntPtr processLevel = 0;
    VstIntPtr automationState = 1;
    VstIntPtr pinConnected = 0;
    bool canDoEverything = false;
};

// Handler bound to the run's effect; samplePos counts the frames of past processing calls and
// inProcess is true only during one, both set by Session::process.
struct FuzzHost : hostkit::HostHandler {
    HostAnswers answers;
    double samplePos = 0.0;
    bool inProcess = false;
    // audioMasterGetTime returns this member's address, so the record stays valid after respond
    // returns and is overwritten by the next request.
    VstTimeInfo timeInfo{};

    // The thread of the run, or one the plug-in starts.
    VstIntPtr respond(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;
};

// Redraws every answer from the input in a fixed order of fields.
void chooseHostAnswers(Bytes& in, HostAnswers& answers) {
    static const TimeInfoMode modes[] = {TimeInfoMode::valid, TimeInfoMode::valid, TimeInfoMode::none,
                                         TimeInfoMode::partial};
    // valid is listed twice, so it comes up half the time, and none and partial a quarter each.
    answers.timeInfo = pick(in, modes);
    static const double tempos[] = {120.0, 60.0, 90.0, 140.0, 174.0, 1.0, 20.0, 300.0, 999.0, 133.333};
    // One draw in four is any tempo from 1 to about 1000 beats per minute: u16 65535 gives 1 +
    // 999.0.
    answers.tempo = in.u8() % 4 == 0 ? 1.0 + static_cast<double>(in.u16()) / 65.6 : pick(in, tempos);
    static const double offsets[] = {0.0, -4.0, -0.001, 0.5, 3.999, 1e6, 16.0};
    answers.ppqOffset = pick(in, offsets);
    answers.timeSigNumerator = 1 + in.u8() % 32;
    answers.timeSigDenominator = pick(in, {1, 2, 4, 8, 16, 32});
    // Only the low four bits of a byte are kept as transport flags.
    answers.transportFlags = static_cast<VstInt32>(in.u8() & 0x0f);
    // Keeps only the upper byte of sixteen bits; fillTimeInfo further keeps just the bits among
    // its valid flags.
    answers.partialFlags = static_cast<VstInt32>(in.u16() & 0xff00);
    answers.sampleRate = pick(in, {44100, 48000, 96000, 0, 22050, 192000, 8000});
    answers.blockSize = pick(in, {512, 0, 64, 1024, 4096, 1});
    answers.processLevel = pick(in, {0, 1, 2, 4});
    answers.automationState = pick(in, {0, 1, 2, 3, 4});
    answers.pinConnected = in.u8() % 4 == 0 ? 1 : 0;
    answers.canDoEverything = in.flag();
}

// Time info as a host fills it: fields whose flag is clear hold garbage,
// since a plug-in may rely only on the ones marked valid.
VstTimeInfo* fillTimeInfo(FuzzHost& host) {
    const HostAnswers& a = host.answers;
    VstTimeInfo& t = host.timeInfo;
    // With none the plug-in receives a null time record.
    if (a.timeInfo == TimeInfoMode::none) return nullptr;
    // Reset first, so no field keeps a value from an earlier request.
    t = VstTimeInfo{};
    t.samplePos = host.samplePos;
    t.sampleRate = static_cast<double>(a.sampleRate);
    t.nanoSeconds = 0.0;
    // A sample rate answer of 0 or less would divide by zero here, so the position uses 44100
    // then.
    const double rate = a.sampleRate > 0 ? static_cast<double>(a.sampleRate) : 44100.0;
    // Quarter notes since the start: at 88200 frames, 44100 Hz and 120 BPM, 2 seconds at 2 beats
    // per second give 4.0, plus the offset.
    t.ppqPos = host.samplePos / rate * a.tempo / 60.0 + a.ppqOffset;
    t.tempo = a.tempo;
    // Bar length in quarter notes: 3/4 gives 3, so ppqPos 4.0 has barStartPos 3.0. Denominators
    // are drawn from nonzero values only.
    const double barLength = 4.0 * a.timeSigNumerator / a.timeSigDenominator;
    t.barStartPos = std::floor(t.ppqPos / barLength) * barLength;
    t.cycleStartPos = 0.0;
    t.cycleEndPos = 16.0;
    t.timeSigNumerator = a.timeSigNumerator;
    t.timeSigDenominator = a.timeSigDenominator;
    t.samplesToNextClock = 0;
    const VstInt32 everything =
        kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstCyclePosValid | kVstTimeSigValid;
    VstInt32 valid = everything;
    // partial marks only the drawn flags valid and spoils each field they leave unmarked with NaN
    // or infinity, and the signature with zeros.
    if (a.timeInfo == TimeInfoMode::partial) {
        valid = a.partialFlags & everything;
        const double garbage = std::numeric_limits<double>::quiet_NaN();
        if (!(valid & kVstPpqPosValid)) t.ppqPos = garbage;
        if (!(valid & kVstTempoValid)) t.tempo = -garbage;
        if (!(valid & kVstBarsValid)) t.barStartPos = std::numeric_limits<double>::infinity();
        if (!(valid & kVstCyclePosValid)) t.cycleStartPos = t.cycleEndPos = garbage;
        if (!(valid & kVstTimeSigValid)) {
            t.timeSigNumerator = 0;
            t.timeSigDenominator = 0;
        }
    }
    // Transport bits are added in every mode that returns a record.
    t.flags = valid | a.transportFlags;
    return &t;
}

// What the plug-in hands the host must be readable: reading it is enough
// for the sanitizers to object to a bad pointer.
void readEventsFromPlugin(const VstEvents* events) {
    // A null block is ignored.
    if (events == nullptr) return;
    // volatile keeps the reads of every event from being optimized away.
    volatile VstInt32 sum = 0;
    const VstInt32 count = events->numEvents;
    // Counts outside 0 to 4096 abort before the list is walked.
    if (count < 0 || count > 4096) fail("event count %d sent to the host", static_cast<int>(count));
    for (VstInt32 i = 0; i < count; ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr) fail("null event %d sent to the host", static_cast<int>(i));
        // Reads four fields of each event, data[0] included, so an event pointer into freed or
        // short memory reaches the sanitizer.
        sum = sum + event->type + event->byteSize + event->deltaFrames + event->data[0];
    }
}

// Answers from the current HostAnswers; the effect, index, value and opt arguments are ignored,
// and unknown opcodes get 0.
VstIntPtr FuzzHost::respond(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    const HostAnswers& a = answers;
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterGetTime:
            return reinterpret_cast<VstIntPtr>(fillTimeInfo(*this));
        case audioMasterTempoAt:
            // Tempo scaled by 10000: 120 BPM answers 1200000. No time info also means no tempo.
            return a.timeInfo == TimeInfoMode::none ? 0 : static_cast<VstIntPtr>(a.tempo * 10000.0);
        case audioMasterGetSampleRate:
            return a.sampleRate;
        case audioMasterGetBlockSize:
            return a.blockSize;
        case audioMasterPinConnected:
            return a.pinConnected;
        case audioMasterWantMidi:
            return 1;
        case audioMasterProcessEvents:
            // The events the plug-in sends are read at once and the call reports success.
            readEventsFromPlugin(static_cast<const VstEvents*>(ptr));
            return 1;
        case audioMasterIOChanged:
            return 1;
        case audioMasterNeedIdle:
            return 1;
        case audioMasterWillReplaceOrAccumulate:
            return 1;
        case audioMasterGetCurrentProcessLevel:
            // A drawn level wins; the default 0 makes the answer follow inProcess, 2 during a
            // processing call and 1 outside.
            if (a.processLevel != 0) return a.processLevel;
            return inProcess ? 2 : 1;
        case audioMasterGetAutomationState:
            return a.automationState;
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
            // Copies only when the plug-in gives a buffer; "Fuzz Host" takes ten bytes with its
            // terminator.
            if (ptr != nullptr)
                std::strcpy(static_cast<char*>(ptr), opcode == audioMasterGetVendorString ? "Fuzz" : "Fuzz Host");
            return 1;
        case audioMasterGetVendorVersion:
            return 1;
        case audioMasterCanDo:
            if (ptr != nullptr) {
                // strlen walks the plug-in's text to its terminator, which lets the sanitizer see
                // a text that runs on; the length itself is unused.
                volatile std::size_t length = std::strlen(static_cast<const char*>(ptr));
                (void)length;
            }
            // Every query gets the same drawn answer, whatever is asked.
            return a.canDoEverything ? 1 : 0;
        case audioMasterGetLanguage:
            return 1;
        case audioMasterUpdateDisplay:
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
        case audioMasterAutomate:
            return 1;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Buffers the host hands over, with the checks made after each call.

// Zeroed record memory; the sanitizer's redzones sit right after it.
class Record {
public:
    // The () value-initializes the array, so every byte starts at zero; each Record owns its own
    // heap block.
    explicit Record(std::size_t bytes = kRecordBytes) : bytes(new unsigned char[bytes]()) {}
    void* get() { return bytes.get(); }

private:
    std::unique_ptr<unsigned char[]> bytes;
};

// A zero-terminated text in memory of exactly its own length.
class InputText {
public:
    // Copies the text and adds the terminator: a text of 5 characters gets 6 bytes and nothing
    // more.
    explicit InputText(const std::vector<char>& text) : bytes(new char[text.size() + 1]) {
        std::copy(text.begin(), text.end(), bytes.get());
        bytes[text.size()] = '\0';
    }
    char* get() { return bytes.get(); }

private:
    std::unique_ptr<char[]> bytes;
};

std::vector<char> textFrom(Bytes& in, std::size_t maxLength) {
    // Numbers in unusual forms, special values, non-numbers and a capability name.
    static const char* const known[] = {"0",    "0.5",   "1",   "-1",   "1e40",
                                        "nan",  "-inf",  "inf", "  7 ", "0x10",
                                        "-0.0", "1e-45", "abc", "",     "receiveVstEvents"};
    std::vector<char> text;
    // One draw in three uses a known text; the rest use raw input bytes.
    if (in.u8() % 3 == 0) {
        const char* chosen = pick(in, known);
        text.assign(chosen, chosen + std::strlen(chosen));
        return text;
    }
    // Length 0 to maxLength: with 300, u16 301 gives 0.
    const std::size_t length = in.u16() % (maxLength + 1);
    for (std::size_t i = 0; i < length; ++i) {
        char c = static_cast<char>(in.u8());
        // Zero bytes become x, so the terminator InputText adds is the first one and the length
        // stays as drawn.
        text.push_back(c == '\0' ? 'x' : c);
    }
    return text;
}

// A text field the plug-in writes into, checked after the call.
class OutputText {
public:
    // The field holds exactly limit bytes; what it reports after the call decides check.
    explicit OutputText(std::size_t limit) : field(limit) {}
    char* get() { return field.data(); }

    // Aborts, naming the opcode and index, on a write beyond the field, or on a field written into
    // without a terminator within its size; an untouched field passes.
    void check(VstInt32 opcode, VstInt32 index) const {
        if (field.firstWrittenPast())
            fail("opcode %d, index %d: text written past %zu bytes", static_cast<int>(opcode), static_cast<int>(index),
                 field.size());
        if (field.touched() && !field.terminated())
            fail("opcode %d, index %d: text without terminator in %zu bytes", static_cast<int>(opcode),
                 static_cast<int>(index), field.size());
    }

private:
    hostkit::GuardedText field;
};

// The bytes a host gives a text opcode: display texts and labels 8
// characters and a terminator; names and strings the customary fields.
std::size_t textLimit(VstInt32 opcode) {
    // Zero means the opcode takes no text field, and anyOpcode passes it other memory.
    switch (opcode) {
        case effGetParamLabel:
        case effGetParamDisplay:
            // Eight characters and a terminator: a twelve-character display text goes past the
            // field.
            return 9;
        case effGetProgramName:
        case effGetProgramNameIndexed:
            return 33;
        case effGetParamName:
            return 64;
        case effGetEffectName:
            return 32;
        case effGetVendorString:
        case effGetProductString:
        case effShellGetNextPlugin:
            return 64;
        case effGetErrorText:
            return 256;
        default:
            return 0;
    }
}

using ChannelBuffer = hostkit::GuardedSamples;

// A VstEvents block the host keeps alive until the next processing call,
// as a plug-in may read the events only then.
class EventBlock {
public:
    // Replaces any earlier block with 0 to 32 events; slots and SysEx dumps live in the vectors,
    // so the header's pointers stay valid until the next build or reset.
    void build(Bytes& in) {
        const std::size_t count = in.u8() % 33;
        events.assign(count, Slot{});
        dumps.assign(count, std::vector<char>{});
        // Exactly as long as its pointers, so reading past them is caught.
        header.reset(new unsigned char[offsetof(VstEvents, events) + count * sizeof(VstEvent*)]());
        auto* list = reinterpret_cast<VstEvents*>(header.get());
        list->numEvents = static_cast<VstInt32>(count);
        list->reserved = 0;
        VstEvent** pointers = reinterpret_cast<VstEvent**>(header.get() + offsetof(VstEvents, events));
        for (std::size_t i = 0; i < count; ++i) {
            buildEvent(in, events[i], dumps[i]);
            // Each pointer refers to a 64-byte slot, large enough for any record built here, as
            // the static_assert below requires.
            pointers[i] = reinterpret_cast<VstEvent*>(events[i].bytes);
        }
    }
    VstEvents* get() { return reinterpret_cast<VstEvents*>(header.get()); }

private:
    struct Slot {
        // Aligned to 8, so each record copied in starts aligned for its pointer and integer
        // fields.
        alignas(8) unsigned char bytes[64];
    };
    static_assert(sizeof(VstMidiSysexEvent) <= sizeof(Slot), "event slot size");

    // Six draws in eight give an offset of 0 to 4099 frames; the rest give negative offsets down
    // to -65536 or the limits of a 32-bit integer.
    static VstInt32 deltaFrames(Bytes& in) {
        switch (in.u8() % 8) {
            case 6:
                return -static_cast<VstInt32>(in.u16()) - 1;
            case 7:
                return in.flag() ? std::numeric_limits<VstInt32>::max() : std::numeric_limits<VstInt32>::min();
            default:
                return static_cast<VstInt32>(in.u16() % kMaxFrames);
        }
    }

    static void buildEvent(Bytes& in, Slot& slot, std::vector<char>& dump) {
        // Clearing the slot first leaves no bytes of an earlier event behind a shorter record.
        std::memset(slot.bytes, 0, sizeof slot.bytes);
        const unsigned kind = in.u8() % 8;
        // Kinds 0 to 5, three draws in four, are MIDI events; 6 is a SysEx dump and 7 another
        // event type.
        if (kind < 6) {
            VstMidiEvent midi{};
            midi.type = kVstMidiType;
            midi.byteSize = sizeof(VstMidiEvent);
            midi.deltaFrames = deltaFrames(in);
            midi.flags = in.u8() & 1;
            midi.noteLength = static_cast<VstInt32>(in.u16());
            midi.noteOffset = static_cast<VstInt32>(in.u16());
            // Status bytes of every message kind, then data bytes of any
            // value, those above 127 included.
            const uint8_t status = in.flag() ? static_cast<uint8_t>(0x80 | (in.u8() & 0x7f)) : in.u8();
            midi.midiData[0] = static_cast<char>(status);
            midi.midiData[1] = static_cast<char>(in.u8());
            midi.midiData[2] = static_cast<char>(in.u8());
            midi.midiData[3] = static_cast<char>(in.u8());
            midi.detune = static_cast<char>(in.u8());
            midi.noteOffVelocity = static_cast<char>(in.u8());
            std::memcpy(slot.bytes, &midi, sizeof midi);
        } else if (kind == 6) {
            // The dump holds 1 to 64 bytes starting with 0xf0; the vector keeps them alive while
            // sysexDump points into it.
            dump.assign(1 + in.u8() % 64, '\0');
            dump.front() = static_cast<char>(0xf0);
            for (std::size_t i = 1; i < dump.size(); ++i) dump[i] = static_cast<char>(in.u8());
            VstMidiSysexEvent sysex{};
            sysex.type = kVstSysExType;
            sysex.byteSize = sizeof(VstMidiSysexEvent);
            sysex.deltaFrames = deltaFrames(in);
            sysex.dumpBytes = static_cast<VstInt32>(dump.size());
            sysex.sysexDump = dump.data();
            std::memcpy(slot.bytes, &sysex, sizeof sysex);
        } else {
            VstEvent other{};
            // Types 2 to 9, each carrying drawn data bytes.
            other.type = 2 + in.u8() % 8;
            other.byteSize = sizeof(VstEvent);
            other.deltaFrames = deltaFrames(in);
            for (char& c : other.data) c = static_cast<char>(in.u8());
            std::memcpy(slot.bytes, &other, sizeof other);
        }
    }

    // header owns the VstEvents record handed to the plug-in; events holds the records it points
    // to, and dumps the SysEx bytes those point to.
    std::unique_ptr<unsigned char[]> header;
    std::vector<Slot> events;
    std::vector<std::vector<char>> dumps;
};

// ---------------------------------------------------------------------------
// One run: an instance and the actions the bytes describe.

class Session {
public:
    // Keeps references to the reader and host, which runHostSequence owns for the whole run.
    Session(AEffect* effect, Bytes& in, FuzzHost& host) : effect(effect), in(in), host(host) {}

    void run() {
        // effOpen comes before any other call and effClose ends the run, whatever the input.
        dispatch(effOpen, 0, 0, nullptr, 0.0f);
        // A total of 131072 frames for the run; once spent, processing actions do nothing but
        // still count toward kMaxActions.
        VstIntPtr framesLeft = 1 << 17;
        for (int action = 0; action < kMaxActions && !in.empty(); ++action) {
            // One byte per action: 0 and 1 set a parameter, 3 and 4 send any opcode, and 11 to 15
            // process, so processing comes up five times in sixteen.
            switch (in.u8() % 16) {
                case 0:
                case 1:
                    setParameter();
                    break;
                case 2:
                    getParameter();
                    break;
                case 3:
                case 4:
                    // Any opcode from 0 to 80.
                    anyOpcode(static_cast<VstInt32>(in.u8() % 81));
                    break;
                case 5:
                    anyOpcode(pick(in, {effGetParamLabel, effGetParamDisplay, effGetParamName, effGetProgramName,
                                        effSetProgramName}));
                    break;
                case 6:
                    // The block built here stays alive until the next processing call releases it.
                    events.build(in);
                    dispatch(effProcessEvents, 0, 0, events.get(), 0.0f);
                    break;
                case 7:
                    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRateFor(in));
                    break;
                case 8:
                    dispatch(effSetBlockSize, 0, blockSizeFor(in), nullptr, 0.0f);
                    break;
                case 9:
                    // Suspend, resume, and values other than 0 and 1; each counts against the
                    // rebuild budget in dispatch.
                    dispatch(effMainsChanged, 0, pick(in, {0, 1, 1, 2, -1}), nullptr, 0.0f);
                    break;
                case 10:
                    chooseHostAnswers(in, host.answers);
                    if (tracing()) std::fprintf(stderr, "host answers changed\n");
                    break;
                default:
                    if (framesLeft > 0) framesLeft -= process();
                    break;
            }
        }
        dispatch(effClose, 0, 0, nullptr, 0.0f);
    }

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
        // Suspend, resume and new rates may rebuild every buffer of an
        // effect; a few per input find what many would, many times faster.
        const bool rebuilds =
            opcode == effMainsChanged || opcode == effSetSampleRate || opcode == effSetBlockSizeAndSampleRate;
        // After kMaxRebuilds such calls the opcode is not sent and 0 is returned; the
        // post-decrement lets exactly 24 through.
        if (rebuilds && rebuildsLeft-- <= 0) return 0;
        if (tracing())
            std::fprintf(stderr, "dispatcher(%d, %d, %lld, %s, %g)\n", static_cast<int>(opcode),
                         static_cast<int>(index), static_cast<long long>(value), ptr != nullptr ? "ptr" : "null",
                         static_cast<double>(opt));
        // Every dispatcher call of the session goes through here, so tracing and the rebuild
        // budget cover anyOpcode too.
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }

    void setParameter() {
        // A missing routine is skipped before any index or value is drawn.
        if (effect->setParameter == nullptr) return;
        const VstInt32 index = indexFor(in, effect->numParams);
        const float value = hostileFloat(in);
        if (tracing())
            std::fprintf(stderr, "setParameter(%d, %g)\n", static_cast<int>(index), static_cast<double>(value));
        effect->setParameter(effect, index, value);
    }

    void getParameter() {
        if (effect->getParameter == nullptr) return;
        const VstInt32 index = indexFor(in, effect->numParams);
        if (tracing()) std::fprintf(stderr, "getParameter(%d)\n", static_cast<int>(index));
        // volatile keeps the returned value read.
        volatile float value = effect->getParameter(effect, index);
        (void)value;
    }

    // An opcode with arguments that are safe for it; the opcodes that would
    // end the session or need a window are left out.
    void anyOpcode(VstInt32 opcode) {
        // Every other opcode, effMainsChanged and effProcessEvents included, is sent with drawn
        // arguments.
        if (opcode == effClose || opcode == effEditOpen) return;
        // Index, value and opt are drawn before the opcode is looked at, in the same order for
        // every opcode.
        VstInt32 index = static_cast<VstInt32>(hostileInteger(in));
        // Half the time the index is redrawn near the effect's count: programs for
        // effGetProgramNameIndexed, parameters otherwise.
        if (in.flag())
            index = indexFor(in, opcode == effGetProgramNameIndexed ? effect->numPrograms : effect->numParams);
        VstIntPtr value = hostileInteger(in);
        const float opt = hostileFloat(in);

        // A text opcode gets a guarded field of its limit as ptr, checked as soon as the call
        // returns.
        if (const std::size_t limit = textLimit(opcode)) {
            OutputText text(limit);
            dispatch(opcode, index, value, text.get(), opt);
            text.check(opcode, index);
            return;
        }
        switch (opcode) {
            case effSetProgramName:
            case effString2Parameter:
            case effCanDo: {
                // Input texts of up to 300 characters, each in memory of its own length.
                InputText text(textFrom(in, 300));
                dispatch(opcode, index, value, text.get(), opt);
                return;
            }
            case effSetSampleRate:
                dispatch(opcode, index, value, nullptr, sampleRateFor(in));
                return;
            case effSetBlockSize:
            case effSetBlockSizeAndSampleRate: {
                const VstIntPtr size = blockSizeFor(in);
                // The block size goes in value and the rate in opt; the value drawn earlier is
                // dropped.
                dispatch(opcode, index, size, nullptr, sampleRateFor(in));
                return;
            }
            case effEditGetRect:
                // ptr points at a zeroed slot; the plug-in writes the address of its ERect there.
                readReturnedRecord(opcode, index, value, opt, sizeof(ERect));
                return;
            case effGetChunk:
                getChunk(index, value, opt);
                return;
            case effSetChunk:
                setChunk(index, opt);
                return;
            case effProcessEvents:
                events.build(in);
                dispatch(opcode, index, value, events.get(), opt);
                return;
            case effOfflineNotify:
            case effOfflinePrepare:
            case effOfflineRun: {
                Record records;  // value counts the records it holds
                dispatch(opcode, index, in.u8() % 3, records.get(), opt);
                return;
            }
            case effSetSpeakerArrangement: {
                Record input, output;
                describeArrangement(input.get());
                describeArrangement(output.get());
                // The input arrangement's address travels in value and the output's in ptr, each a
                // zeroed record with a drawn type and channel count.
                dispatch(opcode, index, reinterpret_cast<VstIntPtr>(input.get()), output.get(), opt);
                return;
            }
            case effGetSpeakerArrangement:
                getSpeakerArrangement(index, opt);
                return;
            default: {
                Record record;
                // Any other opcode gets a zeroed 4096-byte record as ptr, whether it uses one or
                // not.
                dispatch(opcode, index, value, record.get(), opt);
                return;
            }
        }
    }

    // The record is zeroed beforehand, so only type and channel count are set: type -2 to 253 and
    // 0 to 8 channels.
    void describeArrangement(void* at) {
        auto* arrangement = static_cast<VstSpeakerArrangement*>(at);
        arrangement->type = static_cast<VstInt32>(in.u8()) - 2;
        arrangement->numChannels = in.u8() % 9;
    }

    // effEditGetRect and the like: the plug-in writes a pointer to its own
    // record into the host's slot; that record must be readable.
    void readReturnedRecord(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt, std::size_t bytes) {
        Record slot;
        dispatch(opcode, index, value, slot.get(), opt);
        // The slot was zeroed, so a plug-in that writes nothing leaves a null pointer, which
        // readBytes skips.
        const unsigned char* record = *static_cast<unsigned char**>(slot.get());
        readBytes(record, bytes);
    }

    static void readBytes(const unsigned char* bytes, std::size_t count) {
        if (bytes == nullptr) return;
        // volatile keeps every byte read, so the sanitizer sees each access.
        volatile unsigned sum = 0;
        for (std::size_t i = 0; i < count; ++i) sum = sum + bytes[i];
    }

    void getChunk(VstInt32 index, VstIntPtr value, float opt) {
        Record slot;
        // The size comes back as the return value and the data pointer through the slot.
        const VstIntPtr size = dispatch(effGetChunk, index, value, slot.get(), opt);
        const unsigned char* data = *static_cast<unsigned char**>(slot.get());
        if (data == nullptr || size <= 0) return;
        // More than 16777216 bytes aborts rather than being copied.
        if (size > (VstIntPtr{1} << 24)) fail("effGetChunk: chunk of %lld bytes", static_cast<long long>(size));
        // The copy outlives the plug-in's buffer and is offered back by setChunk.
        chunk.assign(data, data + size);
    }

    // Either the chunk the plug-in gave last, or bytes from the input; the
    // size passed is exactly the size of the data.
    void setChunk(VstInt32 index, float opt) {
        std::vector<unsigned char> data = chunk;
        // No earlier chunk, or a set flag, means fresh data of 0 to 127 bytes from the input;
        // otherwise the last chunk is sent, sometimes with one byte changed.
        if (data.empty() || in.flag()) {
            data.resize(in.u8() % 128);
            for (unsigned char& b : data) b = in.u8();
        } else if (in.flag() && !data.empty()) {
            const std::size_t at = in.u16() % data.size();
            data[at] = in.u8();
        }
        std::unique_ptr<unsigned char[]> exact(new unsigned char[data.size() + 1]);
        std::copy(data.begin(), data.end(), exact.get());
        dispatch(effSetChunk, index, static_cast<VstIntPtr>(data.size()), exact.get(), opt);
    }

    void getSpeakerArrangement(VstInt32 index, float opt) {
        Record inputSlot, outputSlot;
        // The plug-in writes a pointer to its input arrangement into the slot passed in value, and
        // one to its output arrangement into ptr.
        dispatch(effGetSpeakerArrangement, index, reinterpret_cast<VstIntPtr>(inputSlot.get()), outputSlot.get(), opt);
        for (Record* slot : {&inputSlot, &outputSlot}) {
            const auto* arrangement = *static_cast<VstSpeakerArrangement**>(slot->get());
            if (arrangement == nullptr) continue;
            const VstInt32 channels = arrangement->numChannels;
            // Counts outside 0 to 64 abort; otherwise the header and that many speaker records are
            // read, so 2 channels read the header plus two VstSpeakerProperties.
            if (channels < 0 || channels > 64)
                fail("effGetSpeakerArrangement: %d channels", static_cast<int>(channels));
            readBytes(reinterpret_cast<const unsigned char*>(arrangement),
                      offsetof(VstSpeakerArrangement, speakers) +
                          static_cast<std::size_t>(channels) * sizeof(VstSpeakerProperties));
        }
    }

    // One processing call; returns the frames it asked for.
    VstIntPtr process() {
        // Three draws in four use processReplacing; the rest use the accumulating process.
        const bool replacing = in.u8() % 4 != 0;
        AEffectProcessProc call = replacing ? effect->processReplacing : effect->process;
        const VstInt32 frames = frameCountFor(in);
        // One draw in four passes each input's buffer as the output of the same index, as an
        // in-place host does.
        const bool sameBuffers = in.u8() % 4 == 0;
        const VstInt32 inputCount = effect->numInputs, outputCount = effect->numOutputs;
        // The choices above are drawn before this check, so the bytes read stay the same whether
        // or not a call is made; a missing routine or a channel count outside 0 to 64 processes
        // nothing and spends no frames.
        if (call == nullptr || inputCount < 0 || outputCount < 0 || inputCount > 64 || outputCount > 64) return 0;

        std::vector<ChannelBuffer> inputs, outputs;
        inputs.reserve(static_cast<std::size_t>(inputCount));
        outputs.reserve(static_cast<std::size_t>(outputCount));
        for (VstInt32 c = 0; c < inputCount; ++c) {
            // Each channel gets its own guarded buffer of the drawn length and its own signal
            // draw.
            inputs.emplace_back(frames);
            fillSignal(in, inputs.back().data(), frames);
        }
        for (VstInt32 c = 0; c < outputCount; ++c) {
            outputs.emplace_back(frames);
            // What an accumulating call adds to, or a replacing one overwrites.
            fillSignal(in, outputs.back().data(), frames);
        }
        // Pointer arrays exactly as long as the plug-in's channel counts.
        std::unique_ptr<float*[]> inputPointers(new float*[static_cast<std::size_t>(inputCount)]);
        std::unique_ptr<float*[]> outputPointers(new float*[static_cast<std::size_t>(outputCount)]);
        for (VstInt32 c = 0; c < inputCount; ++c) inputPointers[c] = inputs[c].data();
        for (VstInt32 c = 0; c < outputCount; ++c) {
            const bool shared = sameBuffers && c < inputCount;
            // With shared buffers, output c is input c for every c below the input count; further
            // outputs keep their own buffers.
            outputPointers[c] = shared ? inputs[c].data() : outputs[c].data();
        }
        std::vector<std::vector<float>> untouchedInputs;
        // A copy of every input as it was before the call, for comparison afterwards.
        for (const ChannelBuffer& buffer : inputs) untouchedInputs.push_back(buffer.all());

        if (tracing())
            std::fprintf(stderr, "%s(%d frames, %s buffers)\n", replacing ? "processReplacing" : "process",
                         static_cast<int>(frames), sameBuffers ? "same" : "separate");
        // inProcess is true only for the length of the call, so callbacks made from inside it get
        // process level 2 by default.
        host.inProcess = true;
        call(effect, inputPointers.get(), outputPointers.get(), frames);
        host.inProcess = false;
        // Only positive counts move the song position that time info reports.
        if (frames > 0) host.samplePos += frames;
        // The events handed over before this call are released here, so a plug-in may read them
        // only up to this processing call.
        events = EventBlock{};

        const char* name = replacing ? "processReplacing" : "process";
        for (VstInt32 c = 0; c < inputCount; ++c) {
            if (!inputs[c].guardsIntact())
                fail("%s of %d frames wrote outside input %d", name, static_cast<int>(frames), static_cast<int>(c));
            // An input shared with an output may change; any other must equal its copy byte for
            // byte.
            const bool shared = sameBuffers && c < outputCount;
            if (!shared && std::memcmp(inputs[c].all().data(), untouchedInputs[c].data(),
                                       untouchedInputs[c].size() * sizeof(float)) != 0)
                fail("%s of %d frames wrote into separate input %d", name, static_cast<int>(frames),
                     static_cast<int>(c));
        }
        for (VstInt32 c = 0; c < outputCount; ++c)
            if (!outputs[c].guardsIntact())
                fail("%s of %d frames wrote outside output %d", name, static_cast<int>(frames), static_cast<int>(c));
        // Zero or negative counts still spend one frame, so every processing call shrinks the
        // budget.
        return frames > 0 ? frames : 1;
    }

    // effect and the two references belong to runHostSequence; events and chunk carry state
    // between actions, and rebuildsLeft counts down in dispatch.
    AEffect* effect;
    Bytes& in;
    FuzzHost& host;
    EventBlock events;
    std::vector<unsigned char> chunk;
    int rebuildsLeft = kMaxRebuilds;
};

}  // namespace

// Each input gets a fresh host and a fresh instance, so the host's answers and song position start
// over every time.
void runHostSequence(hostkit::EntryPoint entry, const uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    FuzzHost host;  // sensible answers until the input changes them
    AEffect* effect = hostkit::createEffect(entry, host);
    // A null effect from the entry point ends the input quietly.
    if (effect == nullptr) return;
    // The record must carry kEffectMagic and a dispatcher before any call is made through it.
    if (effect->magic != kEffectMagic || effect->dispatcher == nullptr)
        fail("the entry point returned a record without magic or dispatcher");
    Session(effect, in, host).run();
    // effClose was sent inside run; unbinding now, while host still exists, sends any later call
    // of this effect to the default answers.
    hostkit::unbindEffect(effect, host);
}

}  // namespace fuzzhost
