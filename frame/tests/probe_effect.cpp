// A test-only plug-in on the bare frame: it keeps every default that real
// effects replace and reports what happens to it through private host opcodes.
#include <atomic>
#include <new>

#include "frame/effect_base.h"
#include "frame/tests/probe_protocol.h"

namespace {

// An editor whose lifecycle calls each send one private host opcode, with the effect's record as
// the first argument so the host can tell which instance spoke.
class ProbeEditor : public EditorBase {
public:
    ProbeEditor(EffectBase* effect, audioMasterCallback host)
        : EditorBase(effect), host(host), record(effect->getRecord()) {}
    ~ProbeEditor() override { report(kProbeEditorDestroyed); }

    // Hands out the address of the member rectangle, valid as long as the editor lives; with
    // ERect's top, left, bottom, right order it is 262 high by 300 wide.
    int32_t getRect(ERect** rect) override {
        *rect = &bounds;
        return 1;
    }
    int32_t open(void* parent) override {
        // The base open runs before the report, so the host hears of the opening only after the
        // base has handled it.
        EditorBase::open(parent);
        report(kProbeEditorOpened);
        return 1;
    }
    void close() override { report(kProbeEditorClosed); }
    void idle() override { report(kProbeEditorIdle); }

private:
    // Only the opcode carries information; index, value, pointer and opt are all zero.
    void report(VstInt32 event) { host(record, event, 0, 0, nullptr, 0.0f); }

    audioMasterCallback host;
    AEffect* record;
    ERect bounds{0, 0, 262, 300};
};

class ProbeEffect : public EffectBase {
public:
    explicit ProbeEffect(audioMasterCallback host) : EffectBase(host, kProbePrograms, kProbeParameters) {
        // The editor is created only when the host answers exactly 1 to the probe's request; any
        // other answer leaves the effect without one.
        if (callHost(kProbeWantEditor) == 1) new ProbeEditor(this, host);
    }
    ~ProbeEffect() override { callHost(kProbeDestroyed); }

    void setParameter(VstInt32 index, float value) override {
        // Indices outside the eight slots are dropped without effect.
        if (index >= 0 && index < kProbeParameters) values[index] = value;
    }
    float getParameter(VstInt32 index) override {
        return index >= 0 && index < kProbeParameters ? values[index] : 0.0f;
    }

    void getParameterDisplay(VstInt32 index, char* text) override {
        // An out-of-range index reads 0 here and then falls to the base display in the default
        // branch.
        const float v = index >= 0 && index < kProbeParameters ? values[index] : 0.0f;
        switch (index) {
            case kShowFloat:
                floatToText(v, text);
                break;
            case kShowDecibels:
                decibelsToText(v, text);
                break;
            case kShowHertz:
                hertzToText(v, text);
                break;
            case kShowMilliseconds:
                millisecondsToText(v, text);
                break;
            case kShowInteger:
                // The cast truncates toward zero, so 42.9 would show as 42.
                integerToText(static_cast<VstInt32>(v), text);
                break;
            default:
                EffectBase::getParameterDisplay(index, text);
        }
    }

    // Reports whatever the test last wrote to the kVuValue slot, 0 until then.
    float getVu() override { return values[kVuValue]; }
    // Each lifecycle call only reports its opcode to the host, so tests can check the order and
    // count of calls.
    void open() override { callHost(kProbeOpened); }
    void close() override { callHost(kProbeClosed); }
    void suspend() override { callHost(kProbeSuspended); }
    void resume() override { callHost(kProbeResumed); }

    // Writes what flushing mode the processing call runs in: a product that
    // is subnormal unless denormals are flushed.
    void process(float**, float** outputs, VstInt32 frames) override { writeFlushProbe(outputs, frames); }
    // A nonzero flag slot makes replacing processing write the probe too; with the slot at its
    // initial 0 the base implementation runs.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        if (values[kReplacingWritesFlushProbe] != 0.0f)
            writeFlushProbe(outputs, frames);
        else
            EffectBase::processReplacing(inputs, outputs, frames);
    }

    // Exposes the host wrappers through a private dispatcher opcode.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
        // Any opcode but kProbeCallWrapper goes to the base dispatcher unchanged; for the wrapper
        // opcode, index picks the wrapper and value or opt carry its argument.
        if (opcode != kProbeCallWrapper) return EffectBase::dispatcher(opcode, index, value, ptr, opt);
        switch (index) {
            case kWrapMasterVersion:
                return getMasterVersion();
            case kWrapCurrentUniqueId:
                return getCurrentUniqueId();
            case kWrapMasterIdle:
                masterIdle();
                return 0;
            case kWrapInputConnected:
                return isInputConnected(static_cast<VstInt32>(value));
            case kWrapOutputConnected:
                return isOutputConnected(static_cast<VstInt32>(value));
            case kWrapAutomate:
                setParameterAutomated(static_cast<VstInt32>(value), opt);
                return 0;
            case kWrapSampleRate:
                // The sample rate comes back truncated to an integer, so 44100.5 would be answered
                // as 44100.
                return static_cast<VstIntPtr>(getSampleRate());
            case kWrapBlockSize:
                return getBlockSize();
            default:
                return 0;
        }
    }

private:
    // 1.0e-38 × 0.5 gives about 5e-39, below the smallest normal float (about 1.18e-38), so the
    // sample is nonzero only when subnormals survive; volatile keeps the multiply at run time,
    // under the floating-point mode of the processing call.
    void writeFlushProbe(float** outputs, VstInt32 frames) {
        // Zero or negative frame counts leave the outputs untouched; otherwise only the first
        // sample of the first output is written.
        if (frames <= 0) return;
        volatile float smallest = 1.0e-38f;
        outputs[0][0] = smallest * 0.5f;
    }

    // Zero-initialised, so every display starts from 0 and the flush flag starts off.
    float values[kProbeParameters] = {};
};

}  // namespace

// Returns null rather than throwing when the allocation fails.
EffectBase* createDeliverableEffect(audioMasterCallback host) {
#ifdef PROBE_OUT_OF_MEMORY
    // Only the first construction fails, as one that could not allocate a part
    // while memory was short.
    static std::atomic<int> constructions{0};
    // The atomic increment lets only one caller ever see 0, even with constructions on several
    // threads.
    if (constructions++ == 0) outOfMemory = true;
#endif
    return new (std::nothrow) ProbeEffect(host);
}

#ifdef PROBE_UNPADDED
// Chosen at build time by PROBE_UNPADDED, so one source yields both probe variants that the text
// tests load.
const TextVariant deliverableTextVariant = TextVariant::unpadded;
#else
const TextVariant deliverableTextVariant = TextVariant::padded;
#endif
