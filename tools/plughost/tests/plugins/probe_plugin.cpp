// A test-only plug-in that records what its host does to it (parameters,
// programs, MIDI events, the transport of every block) and writes the record
// on effClose to the file named by PLUGHOST_PROBE_LOG. Its left output is the
// left input; its right output is the value of "Level" on each frame, so that
// automation can be checked sample by sample in the rendered file.
// Built with PROBE_CHUNKS it keeps its programs as a chunk of its own (a tag,
// the kind, the current program for a bank, the values) and takes back only
// a chunk of that form, so presets can be checked to carry it unchanged.
// Each call of its entry point adds a line to the file named by
// PLUGHOST_PROBE_MARK, so a test can tell whether a host loaded it at all.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "frame/effect_base.h"
#include "frame/text_field.h"

namespace {

enum Parameter { kLevel, kMode, kTempo, kParameterCount };
const char* const kParameterNames[] = {"Level", "Mode", "Tempo"};
const char* const kParameterLabels[] = {"dB", "", "BPM"};
const char* const kProgramNames[] = {"First", "Second", "Third"};
constexpr int kProgramCount = 3;

class ProbeEffect : public EffectBase {
public:
    explicit ProbeEffect(audioMasterCallback host) : EffectBase(host, kProgramCount, kParameterCount) {
#if defined(PROBE_CHUNKS)
        setUniqueId(fourCharCode('P', 'h', 'C', 'k'));
        programsAreChunks(true);
#else
        setUniqueId(fourCharCode('P', 'h', 'P', 'r'));
#endif
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing(true);
        // Without PLUGHOST_PROBE_LOG set, logPath stays empty and the destructor writes nothing,
        // though note() still fills the in-memory log.
        if (const char* path = std::getenv("PLUGHOST_PROBE_LOG")) logPath = path;
        // Reserves 4 MiB up front; note() appends a line only while the total stays under this
        // capacity, so the string never reallocates and lines past the cap are dropped.
        log.reserve(1 << 22);
        // Some plug-ins talk on standard output, buffered or not.
        chatty = std::getenv("PLUGHOST_PROBE_CHATTY") != nullptr;
        if (chatty) std::printf("probe: constructed\n");
    }

    // The first chatty line is flushed at once; the second stays in stdout's buffer and reaches
    // the stream only when that buffer is flushed later.
    ~ProbeEffect() override {
        if (chatty) {
            std::printf("probe: closing\n");
            std::fflush(stdout);
            std::printf("probe: buffered at exit\n");
        }
        if (logPath.empty()) return;
        // Appends rather than truncates, so every instance closed in one run adds its record to
        // the same file; if the file cannot be opened the record is lost silently.
        if (FILE* file = std::fopen(logPath.c_str(), "a")) {
            std::fputs(log.c_str(), file);
            std::fclose(file);
        }
    }

    // An out-of-range index is ignored and not logged; the value is stored without clamping, and
    // %.9g prints enough digits for a float to read back exactly.
    void setParameter(VstInt32 index, float value) override {
        if (index < 0 || index >= kParameterCount) return;
        values[index] = value;
        note("param %d %.9g\n", index, static_cast<double>(value));
    }
    float getParameter(VstInt32 index) override { return index >= 0 && index < kParameterCount ? values[index] : 0.0f; }
    void getParameterName(VstInt32 index, char* text) override {
        if (index >= 0 && index < kParameterCount) copyText(text, kParameterNames[index], kParameterNameSize);
    }
    void getParameterLabel(VstInt32 index, char* text) override {
        if (index >= 0 && index < kParameterCount) copyText(text, kParameterLabels[index], kDisplayTextSize);
    }
    // Level maps 0..1 to -12..+12 dB (0.5 shows 0); Mode picks by thirds (0.4 gives Squash); Tempo
    // is 60 + round(v * 180), so 0 gives 60, 0.5 gives 150 and 1 gives 240.
    void getParameterDisplay(VstInt32 index, char* text) override {
        switch (index) {
            case kLevel:
                floatToText(24.0f * values[kLevel] - 12.0f, text);
                break;
            case kMode:
                // Cut to the display size, as plug-ins do with long names.
                copyText(text,
                         values[kMode] < 1.0f / 3   ? "Soft"
                         : values[kMode] < 2.0f / 3 ? "Squash"
                                                    : "Grand Hall",
                         kDisplayTextSize);
                break;
            case kTempo:
                integerToText(60 + static_cast<VstInt32>(std::lround(values[kTempo] * 180.0f)), text);
                break;
            default:
                break;
        }
    }
    // The program number is stored as given and logged as "program N"; getProgramName then indexes
    // kProgramNames with it.
    void setProgram(VstInt32 program) override {
        curProgram = program;
        note("program %d\n", program);
    }
    void getProgramName(char* text) override { copyText(text, kProgramNames[curProgram], 24); }
    void setSampleRate(float rate) override {
        EffectBase::setSampleRate(rate);
        note("rate %.9g\n", static_cast<double>(rate));
    }
    void setBlockSize(VstInt32 size) override {
        EffectBase::setBlockSize(size);
        note("block %d\n", size);
    }
    // Asks the host for MIDI and queries its tempo, sample rate and block size, logging all four
    // replies as longs so a test sees exactly what the host answered at switch-on.
    void resume() override {
        const VstIntPtr wantMidi = callHost(audioMasterWantMidi, 0, 1);
        const VstIntPtr tempoAt = callHost(audioMasterTempoAt);
        note("resume wantMidi %ld tempoAt %ld hostRate %ld hostBlock %ld\n", static_cast<long>(wantMidi),
             static_cast<long>(tempoAt), static_cast<long>(callHost(audioMasterGetSampleRate)),
             static_cast<long>(callHost(audioMasterGetBlockSize)));
    }
    void suspend() override { note("suspend\n"); }

    // Both processing entry points share run(); the flag picks adding onto or overwriting the
    // outputs and names the mode in the log.
    void process(float** inputs, float** outputs, VstInt32 frames) override { run(inputs, outputs, frames, true); }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        run(inputs, outputs, frames, false);
    }

    // Handles selected opcodes here before the base class sees them; effMainsChanged is only
    // printed when chatty and then falls through to the default branch.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        if (chatty && opcode == effMainsChanged) std::printf("probe: switched %s\n", value ? "on" : "off");
        switch (opcode) {
            // Every event is logged as a MIDI one, whatever its type: deltaFrames and the three
            // data bytes as 0..255; a null list returns 0 and logs nothing.
            case effProcessEvents: {
                const auto* events = static_cast<const VstEvents*>(ptr);
                if (events == nullptr) return 0;
                auto* const* slots = reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(events) +
                                                                        offsetof(VstEvents, events));
                for (VstInt32 i = 0; i < events->numEvents; ++i) {
                    const auto* midi = reinterpret_cast<const VstMidiEvent*>(slots[i]);
                    note("event %d %d %d %d\n", midi->deltaFrames, static_cast<unsigned char>(midi->midiData[0]),
                         static_cast<unsigned char>(midi->midiData[1]), static_cast<unsigned char>(midi->midiData[2]));
                }
                return 1;
            }
#if defined(PROBE_CHUNKS)
            // A nonzero index asks for one program's chunk ('p'), zero for the whole bank ('b');
            // for effSetChunk the byte size arrives in value.
            case effGetChunk:
                return getChunk(static_cast<void**>(ptr), index != 0);
            case effSetChunk:
                return setChunk(static_cast<const unsigned char*>(ptr), value, index != 0);
#endif
            case effGetEffectName:
                copyText(static_cast<char*>(ptr), kEffectName, 32);
                return 1;
            case effGetVendorString:
                copyText(static_cast<char*>(ptr), "Plughost Tests", 64);
                return 1;
            case effGetProductString:
                copyText(static_cast<char*>(ptr), "Probe", 64);
                return 1;
            case effGetPlugCategory:
                return kPlugCategEffect;
            // Only "receiveVstMidiEvent" is answered with 1; any other string, or a null one, gets
            // 0.
            case effCanDo:
                return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), "receiveVstMidiEvent") == 0 ? 1 : 0;
            case effStartProcess:
                note("start\n");
                return 0;
            case effStopProcess:
                note("stop\n");
                return 0;
            default:
                return EffectBase::dispatcher(opcode, index, value, ptr, opt);
        }
    }

private:
#if defined(PROBE_CHUNKS)
    static constexpr const char* kEffectName = "Plughost Chunk Probe";
    static constexpr char kChunkTag[4] = {'P', 'h', 'C', 'k'};
    // tag, kind ('p' program, 'b' bank), current program, the values
    static constexpr std::size_t kChunkSize = sizeof kChunkTag + 2 + kParameterCount * sizeof(float);

    // Fills the member buffer with 18 bytes (4 tag, 1 kind, 1 current program, three floats in
    // native byte order) and hands out a pointer to it, which stays valid while the object lives
    // and is rewritten by the next call; a null slot gives size 0.
    VstIntPtr getChunk(void** data, bool program) {
        if (data == nullptr) return 0;
        std::memcpy(chunk, kChunkTag, sizeof kChunkTag);
        chunk[4] = program ? 'p' : 'b';
        chunk[5] = static_cast<unsigned char>(curProgram);
        std::memcpy(chunk + 6, values, sizeof values);
        *data = chunk;
        return kChunkSize;
    }
    // Accepts only an 18-byte chunk with the tag, the kind the host asked for and a current
    // program below 3; anything else is logged as "chunk refused N bytes" and returns 0.
    VstIntPtr setChunk(const unsigned char* data, VstIntPtr size, bool program) {
        const bool valid = data != nullptr && size == static_cast<VstIntPtr>(kChunkSize) &&
                           std::memcmp(data, kChunkTag, sizeof kChunkTag) == 0 && data[4] == (program ? 'p' : 'b') &&
                           data[5] < kProgramCount;
        if (!valid) {
            note("chunk refused %ld bytes\n", static_cast<long>(size));
            return 0;
        }
        // Only a bank chunk restores the current program; a program chunk sets the values of
        // whichever program is current.
        if (!program) curProgram = data[5];
        // The values are copied in native byte order, mirroring getChunk, so a chunk read back on
        // the same machine restores them bit for bit.
        std::memcpy(values, data + 6, sizeof values);
        note("chunk %s taken\n", program ? "program" : "bank");
        return 1;
    }
    unsigned char chunk[kChunkSize] = {};
#else
    static constexpr const char* kEffectName = "Plughost Probe Effect";
#endif

    // Logs one line per block: the mode, the frame count and the host's transport fields (doubles
    // at %.17g so they read back exactly), or "notime" when the host returns a null pointer.
    void run(float** inputs, float** outputs, VstInt32 frames, bool accumulating) {
        const auto* time = reinterpret_cast<const VstTimeInfo*>(callHost(audioMasterGetTime, 0, 0xFFFF));
        if (time != nullptr)
            note("%s %d time %.17g %.17g %.17g %.17g %d/%d %d\n", accumulating ? "accumulating" : "replacing", frames,
                 time->samplePos, time->ppqPos, time->barStartPos, time->tempo, time->timeSigNumerator,
                 time->timeSigDenominator, time->flags);
        else
            note("%s %d notime\n", accumulating ? "accumulating" : "replacing", frames);
        for (VstInt32 i = 0; i < frames; ++i) {
            // Only the left input is used; the right input is ignored and the right output carries
            // Level, so the rendered right channel reads back the automation.
            const float left = inputs[0][i];
            if (accumulating) {
                outputs[0][i] += left;
                outputs[1][i] += values[kLevel];
            } else {
                outputs[0][i] = left;
                outputs[1][i] = values[kLevel];
            }
        }
    }

    // Formats into a 256-byte line, so longer messages are cut by vsnprintf; the attribute has the
    // compiler check the arguments against the format, counting the implicit this as argument 1.
    __attribute__((format(printf, 2, 3))) void note(const char* format, ...) {
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (log.size() + std::strlen(line) < log.capacity()) log += line;
    }

    // Defaults show as 0 dB, Soft and 150 BPM.
    float values[kParameterCount] = {0.5f, 0.0f, 0.5f};
    std::string logPath;
    std::string log;
    bool chatty = false;
};

}  // namespace

// Marks the load before constructing, so a line appears even if construction fails; nothrow new
// returns null instead of throwing when allocation fails.
EffectBase* createDeliverableEffect(audioMasterCallback host) {
    if (const char* path = std::getenv("PLUGHOST_PROBE_MARK"))
        if (FILE* file = std::fopen(path, "a")) {
            std::fputs("loaded\n", file);
            std::fclose(file);
        }
    return new (std::nothrow) ProbeEffect(host);
}

const TextVariant deliverableTextVariant = TextVariant::padded;
