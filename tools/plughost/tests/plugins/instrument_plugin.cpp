// A test-only instrument: flagged as a synth, no inputs, two outputs. From
// the frame a note-on arrives at (its deltaFrames) until the frame its
// note-off does, each held note adds note / 128 to the left output and
// velocity / 128 to the right, so a render from MIDI alone can be checked
// sample by sample against the notes sent. A note-on of velocity 0 is a
// note-off.
#include <cstddef>
#include <cstring>
#include <new>

#include "frame/extended_effect.h"
#include "frame/text_field.h"

namespace {

constexpr int kMaxEvents = 256;

class InstrumentEffect : public ExtendedEffect {
public:
    explicit InstrumentEffect(audioMasterCallback host) : ExtendedEffect(host, 1, 0) {
        setUniqueId(fourCharCode('P', 'h', 'I', 'n'));
        setNumInputs(0);
        setNumOutputs(2);
        canProcessReplacing(true);
        isSynth(true);
    }

    // User-interface thread: a synth asks for MIDI when switched on.
    void resume() override {
        wantEvents();
        std::memset(velocities, 0, sizeof velocities);
        pendingCount = 0;
    }

    // Audio thread: events for the next block, kept until it runs.
    VstInt32 processEvents(VstEvents* events) override {
        auto* const* slots =
            reinterpret_cast<VstEvent* const*>(reinterpret_cast<const char*>(events) + offsetof(VstEvents, events));
        for (VstInt32 i = 0; i < events->numEvents && pendingCount < kMaxEvents; ++i)
            if (slots[i]->type == kVstMidiType) pending[pendingCount++] = *reinterpret_cast<VstMidiEvent*>(slots[i]);
        return 1;
    }

    // Audio thread.
    void processReplacing(float** /*inputs*/, float** outputs, VstInt32 frames) override {
        int next = 0;
        for (VstInt32 f = 0; f < frames; ++f) {
            while (next < pendingCount && pending[next].deltaFrames <= f) play(pending[next++]);
            float left = 0.0f, right = 0.0f;
            for (int note = 0; note < 128; ++note) {
                if (velocities[note] == 0) continue;
                left += static_cast<float>(note) / 128.0f;
                right += static_cast<float>(velocities[note]) / 128.0f;
            }
            outputs[0][f] = left;
            outputs[1][f] = right;
        }
        while (next < pendingCount) play(pending[next++]);
        pendingCount = 0;
    }

    // Audio thread.
    void process(float** inputs, float** outputs, VstInt32 frames) override {
        processReplacing(inputs, outputs, frames);
    }

    // User-interface thread.
    VstInt32 canDo(char* capability) override {
        return std::strcmp(capability, "receiveVstMidiEvent") == 0 || std::strcmp(capability, "receiveVstEvents") == 0
                   ? 1
                   : 0;
    }

    // User-interface thread.
    VstInt32 getPlugCategory() override { return kPlugCategSynth; }

private:
    void play(const VstMidiEvent& event) {
        const int status = static_cast<unsigned char>(event.midiData[0]) & 0xF0;
        const int note = event.midiData[1] & 0x7F, velocity = event.midiData[2] & 0x7F;
        if (status == 0x90) velocities[note] = static_cast<unsigned char>(velocity);
        if (status == 0x80) velocities[note] = 0;
    }

    unsigned char velocities[128] = {};
    VstMidiEvent pending[kMaxEvents] = {};
    int pendingCount = 0;
};

}  // namespace

EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) InstrumentEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::padded;
