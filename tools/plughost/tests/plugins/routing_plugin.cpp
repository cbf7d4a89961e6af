// Test-only plug-ins with unusual channel counts, so that render's routing
// can be read back from what they write. Output j is the sum of the inputs
// i with i = j modulo the output count when there are at least as many
// inputs as outputs (a side-chain adds onto the main signal); otherwise it
// is input (j modulo the input count) times 1 + j / inputs (a splitter's
// outputs each tell which input they came from). The delay variant delays
// its two channels by kDelayFrames and reports it; the late delay variant
// delays them as much but reports it only once its first block is done,
// calling audioMasterIOChanged then, as some look-ahead limiters do. The
// unlabelled side-chain variant names none of its four inputs.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "frame/extended_effect.h"
#include "frame/text_field.h"

namespace {

#if defined(ROUTING_MONO_TO_STEREO)
constexpr int kInputs = 1, kOutputs = 2;
#elif defined(ROUTING_MONO)
constexpr int kInputs = 1, kOutputs = 1;
#elif defined(ROUTING_SIDECHAIN_LABELS) || defined(ROUTING_SIDECHAIN_UNLABELLED)
constexpr int kInputs = 4, kOutputs = 2;
#elif defined(ROUTING_SIDECHAIN_ARRANGEMENT)
constexpr int kInputs = 3, kOutputs = 2;
#elif defined(ROUTING_SPLITTER)
constexpr int kInputs = 2, kOutputs = 6;
#else
constexpr int kInputs = 2, kOutputs = 2;
#endif
#if defined(ROUTING_DELAY) || defined(ROUTING_LATE_DELAY)
constexpr int kDelayFrames = 300;
#else
constexpr int kDelayFrames = 0;
#endif

class RoutingEffect : public ExtendedEffect {
public:
    explicit RoutingEffect(audioMasterCallback host) : ExtendedEffect(host, 1, 0) {
        setUniqueId(fourCharCode('P', 'h', 'R', 't'));
        setNumInputs(kInputs);
        setNumOutputs(kOutputs);
#if defined(ROUTING_LATE_DELAY)
        setInitialDelay(0);
#else
        setInitialDelay(kDelayFrames);
#endif
        canProcessReplacing(true);
        for (auto& line : delayLines) line.assign(kDelayFrames, 0.0f);
        std::memset(&inputArrangement, 0, sizeof inputArrangement);
        std::memset(&outputArrangement, 0, sizeof outputArrangement);
        inputArrangement.type = kSpeakerArrStereo;
        inputArrangement.numChannels = 2;
        outputArrangement.type = kSpeakerArrStereo;
        outputArrangement.numChannels = 2;
    }

    // Audio thread.
    void process(float** inputs, float** outputs, VstInt32 frames) override {
        for (VstInt32 f = 0; f < frames; ++f) {
            float in[kInputs];
            for (int i = 0; i < kInputs; ++i) in[i] = inputs[i][f];
            for (int j = 0; j < kOutputs; ++j) outputs[j][f] += delayed(j, outputFor(j, in));
        }
    }

    // Audio thread.
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        for (VstInt32 f = 0; f < frames; ++f) {
            float in[kInputs];
            for (int i = 0; i < kInputs; ++i) in[i] = inputs[i][f];
            float out[kOutputs];
            for (int j = 0; j < kOutputs; ++j) out[j] = outputFor(j, in);
            for (int j = 0; j < kOutputs; ++j) outputs[j][f] = delayed(j, out[j]);
        }
#if defined(ROUTING_LATE_DELAY)
        if (!delayReported) {
            delayReported = true;
            setInitialDelay(kDelayFrames);
            ioChanged();
        }
#endif
    }

    // User-interface thread.
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override {
        if (index < 0 || index >= kInputs) return false;
        std::memset(properties, 0, sizeof *properties);
        std::string label = "In " + std::to_string(index + 1);
#if defined(ROUTING_SIDECHAIN_LABELS)
        if (index >= 2) label = index == 2 ? "Sidechain L" : "Sidechain R";
#elif defined(ROUTING_SIDECHAIN_UNLABELLED)
        label.clear();  // as many side-chain plug-ins leave them
#endif
        copyText(properties->label, label.c_str(), sizeof properties->label - 1);
        properties->flags = kVstPinIsActive;
        return true;
    }

    // User-interface thread.
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override {
        if (index < 0 || index >= kOutputs) return false;
        std::memset(properties, 0, sizeof *properties);
        copyText(properties->label, ("Out " + std::to_string(index + 1)).c_str(), sizeof properties->label - 1);
        properties->flags = kVstPinIsActive;
        return true;
    }

    // User-interface thread: the input arrangement of the side-chain variant
    // says which inputs are its main ones.
    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override {
#if defined(ROUTING_SIDECHAIN_ARRANGEMENT)
        if (opcode == effGetSpeakerArrangement && value != 0 && ptr != nullptr) {
            *reinterpret_cast<VstSpeakerArrangement**>(value) = &inputArrangement;
            *static_cast<VstSpeakerArrangement**>(ptr) = &outputArrangement;
            return 1;
        }
#endif
        return ExtendedEffect::dispatcher(opcode, index, value, ptr, opt);
    }

private:
    static float outputFor(int j, const float* in) {
        if (kInputs >= kOutputs) {
            float sum = 0.0f;
            for (int i = j; i < kInputs; i += kOutputs) sum += in[i];
            return sum;
        }
        return in[j % kInputs] * static_cast<float>(1 + j / kInputs);
    }

    float delayed(int channel, float sample) {
        if (kDelayFrames == 0) return sample;
        std::vector<float>& line = delayLines[channel];
        const float out = line[static_cast<std::size_t>(position[channel])];
        line[static_cast<std::size_t>(position[channel])] = sample;
        if (++position[channel] == kDelayFrames) position[channel] = 0;
        return out;
    }

    std::vector<float> delayLines[kOutputs];
    int position[kOutputs] = {};
    bool delayReported = false;
    VstSpeakerArrangement inputArrangement, outputArrangement;
};

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) RoutingEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
