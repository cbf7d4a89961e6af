// The LV2 entry point: one plug-in per library, an instance of which owns one
// effect record made as the VST 2 entry point makes it and drives it through
// the same record calls, so that the samples are the VST 2 build's. Around
// the record it answers what the effect asks of a host (the transport, from
// the time:Position messages it is sent) and adds the host's bypass switch.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/lv2/port_layout.h"
#include "frame/effect_base.h"
#include "frame/vst2.h"

#ifndef SUITE_LV2_URI
#error "SUITE_LV2_URI names the plug-in"
#endif

namespace {

// A bypass crosses over between the effect and the dry signal in this time.
constexpr double kBypassFadeSeconds = 0.005;
// Frames crossed over at once; the dry signal is kept for them on the stack.
constexpr uint32_t kFadeChunkFrames = 256;

// The URIDs that atom types and time:Position keys are compared against. create maps them only
// when the layout takes events, and mapped tells run whether they are filled in.
struct Urids {
    LV2_URID midiEvent, object, blank, position, speed, bpm, bar, barBeat, beat, beatsPerBar, beatUnit, frame, atomInt,
        atomLong, atomFloat, atomDouble, atomBool;
};

// The host's transport as its last time:Position set it, running on from
// there by the frames processed since, as a host's time query answers it.
struct Transport {
    // False until the first time:Position arrives. Until then answer gives 0 to both the tempo
    // query and the time query.
    bool known = false;
    double beatsPerMinute = 120.0;
    double speed = 0.0;
    double beatsPerBar = 4.0;
    double beatUnit = 4.0;
    double anchorBeat = 0.0;   // beats since the song's start at the message
    double anchorFrame = 0.0;  // the song's frame at the message
    double framesSince = 0.0;  // frames processed since the message

    // The beat now, run on from the anchor at the speed and tempo in force. With anchorBeat 8,
    // 22050 frames since, speed 1, 120 beats per minute and 44100 Hz, that is 8 + 22050 * 120 /
    // 2646000 = 9. At speed 0 the beat stays at its anchor.
    double beat(double sampleRate) const {
        return anchorBeat + framesSince * speed * beatsPerMinute / (60.0 * sampleRate);
    }
};

// Owns the effect record and stands between it and the host. create must succeed before any other
// call. effect->user points back here, so the record's host calls reach answer. run reads only the
// ports connect has been given and skips the rest.
class Instance {
public:
    bool create(double sampleRate, const LV2_Feature* const* features);
    ~Instance();

    void connect(uint32_t port, void* data);
    void activate();
    void deactivate();
    void run(uint32_t frames);

    VstIntPtr answer(VstInt32 opcode);

private:
    void applyPorts();
    void applyEvent(const LV2_Atom_Event& event);
    void applyPosition(const LV2_Atom_Object& object);
    void processPiece(uint32_t offset, uint32_t frames);
    void processFrames(float** inputs, float** outputs, uint32_t frames);
    void crossFade(uint32_t offset, uint32_t frames);
    bool numberOf(const LV2_Atom* atom, double& number) const;

    AEffect* effect = nullptr;
    lv2::PortLayout layout;
    double rate = 44100.0;
    Urids urids{};
    bool mapped = false;
    Transport transport;
    // Kept as a member because answer hands the effect its address, which must stay valid after
    // answer returns. Each time query fills it again.
    VstTimeInfo timeInfo{};

    // Indexed by port number: 0 and 1 are read as the inputs, and 2 and 3 are written as the
    // outputs. No audio is processed in a run unless all four are connected.
    float* audio[4] = {};
    std::vector<const float*> parameterPorts;
    std::vector<float*> currentValuePorts;
    std::vector<float> lastFigures;  // the figure each port had when last applied
    // The values in use and their figures, worked out again only when a
    // value changes.
    std::vector<float> valuesShown, figuresShown;
    const float* enabledPort = nullptr;
    const LV2_Atom_Sequence* eventPort = nullptr;

    float wetGain = 1.0f;  // 1: the effect alone; 0: the dry signal alone
    // How far wetGain moves per frame while crossing over; create sets it from the sample rate.
    float fadeStep = 1.0f;
    bool active = false;
};

// Calls made while the effect is being made, before it knows its instance,
// get the version and 0.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    Instance* instance = effect != nullptr ? static_cast<Instance*>(effect->user) : nullptr;
    if (instance != nullptr) return instance->answer(opcode);
    return opcode == audioMasterVersion ? 2400 : 0;
}

LV2_URID mapUri(const LV2_URID_Map* map, const char* uri) { return map->map(map->handle, uri); }

bool Instance::create(double sampleRate, const LV2_Feature* const* features) {
    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);

    rate = sampleRate;
    effect = createEffectRecord(hostCallback);
    if (effect == nullptr) return false;
    // Set before layoutOf and the dispatcher calls below, so the host calls they make are answered
    // by this instance.
    effect->user = this;
    layout = lv2::layoutOf(effect);
    if (layout.takesEvents) {
        // Without a URID map the event port could not be read, so an effect that takes events
        // refuses to be made.
        if (map == nullptr) return false;
        urids = {
            mapUri(map, LV2_MIDI__MidiEvent),   mapUri(map, LV2_ATOM__Object),   mapUri(map, LV2_ATOM__Blank),
            mapUri(map, LV2_TIME__Position),    mapUri(map, LV2_TIME__speed),    mapUri(map, LV2_TIME__beatsPerMinute),
            mapUri(map, LV2_TIME__bar),         mapUri(map, LV2_TIME__barBeat),  mapUri(map, LV2_TIME__beat),
            mapUri(map, LV2_TIME__beatsPerBar), mapUri(map, LV2_TIME__beatUnit), mapUri(map, LV2_TIME__frame),
            mapUri(map, LV2_ATOM__Int),         mapUri(map, LV2_ATOM__Long),     mapUri(map, LV2_ATOM__Float),
            mapUri(map, LV2_ATOM__Double),      mapUri(map, LV2_ATOM__Bool)};
        mapped = true;
    }
    // Sized to the parameter count up front, because connect stores into them by index as the host
    // connects ports.
    parameterPorts.assign(layout.count(), nullptr);
    currentValuePorts.assign(layout.count(), nullptr);
    // lastFigures starts at each default's figure, so a port the host leaves at that figure is not
    // applied on the first run.
    for (uint32_t i = 0; i < layout.count(); ++i)
        lastFigures.push_back(layout.parameters[i].figureOf(layout.defaults[i]));
    valuesShown = layout.defaults;
    figuresShown = lastFigures;

    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    effect->dispatcher(effect, effSetBlockSize, 0, 4096, nullptr, 0.0f);
    // The number of frames in a full cross-over, at least 1. At 44100 Hz, 220.5 rounds to 221, so
    // fadeStep is 1/221. Below 100 Hz the count rounds to 0 and is held at 1, so a bypass switches
    // at once.
    fadeStep = static_cast<float>(1.0 / std::max(1.0, std::round(sampleRate * kBypassFadeSeconds)));
    return true;
}

// Switches the effect off if the host never deactivated it, then closes it. An instance whose
// record was never made has nothing to close.
Instance::~Instance() {
    if (effect == nullptr) return;
    if (active) effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// Ports come in this order: the audio ports up to kAudioOutRight, then one per parameter up to the
// enabled port. Only when the layout takes events do the event port and the current-value ports
// follow. Any other port number is ignored.
void Instance::connect(uint32_t port, void* data) {
    if (port <= lv2::PortLayout::kAudioOutRight) {
        audio[port] = static_cast<float*>(data);
    } else if (port < layout.enabledPort()) {
        parameterPorts[port - lv2::PortLayout::kFirstParameter] = static_cast<const float*>(data);
    } else if (port == layout.enabledPort()) {
        enabledPort = static_cast<const float*>(data);
    } else if (layout.takesEvents && port == layout.eventPort()) {
        eventPort = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (layout.takesEvents && port < layout.portCount()) {
        currentValuePorts[port - layout.currentValuePort(0)] = static_cast<float*>(data);
    }
}

void Instance::activate() {
    if (active) return;
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    active = true;
    // A plug-in switched on while bypassed starts bypassed.
    wetGain = enabledPort == nullptr || *enabledPort >= 0.5f ? 1.0f : 0.0f;
}

void Instance::deactivate() {
    if (!active) return;
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    active = false;
}

VstIntPtr Instance::answer(VstInt32 opcode) {
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterTempoAt:
            // Tempo is reported in ten-thousandths of a beat per minute, so 120 gives 1200000.
            return transport.known ? static_cast<VstIntPtr>(std::lround(transport.beatsPerMinute * 10000.0)) : 0;
        case audioMasterGetTime: {
            if (!transport.known) return 0;
            const double beat = transport.beat(rate);
            // Positions are counted in quarter notes: with a beat unit of 8, a beat is 0.5
            // quarters.
            const double quartersPerBeat = 4.0 / transport.beatUnit;
            timeInfo = {};
            timeInfo.samplePos = transport.anchorFrame + transport.framesSince * transport.speed;
            timeInfo.sampleRate = rate;
            timeInfo.ppqPos = beat * quartersPerBeat;
            timeInfo.tempo = transport.beatsPerMinute;
            // The start of the current bar in quarters. At beat 9.5 with 4 beats per bar of unit
            // 4, floor(9.5 / 4) = 2 bars, which gives 8 quarters.
            timeInfo.barStartPos = std::floor(beat / transport.beatsPerBar) * transport.beatsPerBar * quartersPerBeat;
            timeInfo.timeSigNumerator = static_cast<VstInt32>(transport.beatsPerBar);
            timeInfo.timeSigDenominator = static_cast<VstInt32>(transport.beatUnit);
            // Playing is flagged only while the speed is not 0; the other flags hold whenever a
            // position has been received.
            timeInfo.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid |
                             (transport.speed != 0.0 ? kVstTransportPlaying : 0);
            return reinterpret_cast<VstIntPtr>(&timeInfo);
        }
        default:
            return 0;
    }
}

// A port's figure is applied when the host changes it, so that a value a
// MIDI controller or a program change set stays until the host moves the
// port again.
void Instance::applyPorts() {
    for (uint32_t i = 0; i < layout.count(); ++i) {
        if (parameterPorts[i] == nullptr) continue;
        const float figure = *parameterPorts[i];
        // Bits are compared rather than values, so a NaN figure the host keeps sending is seen as
        // unchanged, while 0 and -0 count as different.
        if (std::memcmp(&figure, &lastFigures[i], sizeof figure) == 0) continue;
        lastFigures[i] = figure;
        float value;
        if (layout.parameters[i].valueOf(figure, value)) effect->setParameter(effect, static_cast<VstInt32>(i), value);
    }
}

// Reads a number from an Int, Long, Float, Double or Bool atom whose body is large enough. Any
// other type, a short body, or an infinite or NaN result gives false.
bool Instance::numberOf(const LV2_Atom* atom, double& number) const {
    const void* body = LV2_ATOM_BODY_CONST(atom);
    if (atom->type == urids.atomDouble && atom->size >= sizeof(double)) {
        number = *static_cast<const double*>(body);
    } else if (atom->type == urids.atomFloat && atom->size >= sizeof(float)) {
        number = *static_cast<const float*>(body);
    } else if (atom->type == urids.atomLong && atom->size >= sizeof(int64_t)) {
        number = static_cast<double>(*static_cast<const int64_t*>(body));
    } else if ((atom->type == urids.atomInt || atom->type == urids.atomBool) && atom->size >= sizeof(int32_t)) {
        number = *static_cast<const int32_t*>(body);
    } else {
        return false;
    }
    return std::isfinite(number);
}

// A message may hold any of the position's parts: what it leaves out runs on
// as before.
void Instance::applyPosition(const LV2_Atom_Object& object) {
    // Where the transport had run to, taken before the message can change the speed or tempo that
    // this depends on.
    const double beatBefore = transport.beat(rate);
    double bar = NAN, barBeat = NAN, beat = NAN, frame = NAN, number = 0.0;
    LV2_ATOM_OBJECT_FOREACH(&object, property) {
        if (!numberOf(&property->value, number)) continue;
        const LV2_URID key = property->key;
        if (key == urids.speed) transport.speed = number;
        // A tempo, bar length or beat unit of 0 or below is ignored, since these divide the beat
        // arithmetic here and in answer.
        if (key == urids.bpm && number > 0.0) transport.beatsPerMinute = number;
        if (key == urids.beatsPerBar && number > 0.0) transport.beatsPerBar = number;
        if (key == urids.beatUnit && number > 0.0) transport.beatUnit = number;
        if (key == urids.bar) bar = number;
        if (key == urids.barBeat) barBeat = number;
        if (key == urids.beat) beat = number;
        if (key == urids.frame) frame = number;
    }
    // Bar and bar beat take precedence over the plain beat: bar 3 and barBeat 1.5 at 4 beats per
    // bar give beat 13.5. With barBeat alone the bar the transport is in is kept: from beat 9.2
    // that is bar 2, so the result is beat 8 plus barBeat.
    if (!std::isnan(bar) || !std::isnan(barBeat)) {
        const double currentBar = std::floor(beatBefore / transport.beatsPerBar);
        transport.anchorBeat =
            (std::isnan(bar) ? currentBar : bar) * transport.beatsPerBar + (std::isnan(barBeat) ? 0.0 : barBeat);
    } else if (!std::isnan(beat)) {
        transport.anchorBeat = beat;
    } else {
        // With no position in the message, the transport is anchored where it had run to, so a
        // tempo or speed change takes effect from here without a jump.
        transport.anchorBeat = beatBefore;
    }
    // An omitted frame runs on from the old anchor by the frames processed at the old speed.
    transport.anchorFrame = std::isnan(frame) ? transport.anchorFrame + transport.framesSince * transport.speed : frame;
    transport.framesSince = 0.0;
    transport.known = true;
}

// run processes the audio up to each event's frame before calling this, so a MIDI event or a
// position change takes effect at that frame.
void Instance::applyEvent(const LV2_Atom_Event& event) {
    const LV2_Atom& body = event.body;
    if (body.type == urids.midiEvent) {
        if (body.size == 0) return;
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof midi;
        // Only the first three bytes are passed; a shorter message leaves the rest zero, and a
        // longer one is cut.
        std::memcpy(midi.midiData, LV2_ATOM_BODY_CONST(&body), std::min<uint32_t>(body.size, 3));
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi);
        effect->dispatcher(effect, effProcessEvents, 0, 0, &events, 0.0f);
    } else if ((body.type == urids.object || body.type == urids.blank) && body.size >= sizeof(LV2_Atom_Object_Body)) {
        const auto& object = reinterpret_cast<const LV2_Atom_Object&>(body);
        if (object.body.otype == urids.position) applyPosition(object);
    }
}

void Instance::processFrames(float** inputs, float** outputs, uint32_t frames) {
    effect->processReplacing(effect, inputs, outputs, static_cast<VstInt32>(frames));
    transport.framesSince += frames;
}

// Crossing over, or bypassed: the dry frames are kept before the effect
// writes over them (inputs may be the outputs), and the two are mixed.
void Instance::crossFade(uint32_t offset, uint32_t frames) {
    const float target = enabledPort == nullptr || *enabledPort >= 0.5f ? 1.0f : 0.0f;
    float dry[2][kFadeChunkFrames];
    for (uint32_t done = 0; done < frames;) {
        const uint32_t count = std::min(frames - done, kFadeChunkFrames);
        float* inputs[2] = {audio[0] + offset + done, audio[1] + offset + done};
        float* outputs[2] = {audio[2] + offset + done, audio[3] + offset + done};
        // Copied before the effect runs because the host may connect an input and an output to the
        // same buffer.
        for (int c = 0; c < 2; ++c) std::memcpy(dry[c], inputs[c], count * sizeof(float));
        processFrames(inputs, outputs, count);
        for (uint32_t n = 0; n < count; ++n) {
            // Each frame moves wetGain one fadeStep toward the target without passing it, so at
            // fadeStep 1/221 a switch from the effect to the dry signal takes 221 frames.
            wetGain = target > wetGain ? std::min(target, wetGain + fadeStep) : std::max(target, wetGain - fadeStep);
            for (int c = 0; c < 2; ++c)
                outputs[c][n] = wetGain == 0.0f ? dry[c][n] : wetGain * outputs[c][n] + (1.0f - wetGain) * dry[c][n];
        }
        done += count;
    }
}

void Instance::processPiece(uint32_t offset, uint32_t frames) {
    if (frames == 0) return;
    const bool enabled = enabledPort == nullptr || *enabledPort >= 0.5f;
    // The effect writes straight to the outputs only when enabled and fully wet. Being bypassed,
    // fading out or fading back in all go through crossFade.
    if (enabled && wetGain == 1.0f) {
        float* inputs[2] = {audio[0] + offset, audio[1] + offset};
        float* outputs[2] = {audio[2] + offset, audio[3] + offset};
        processFrames(inputs, outputs, frames);
        return;
    }
    crossFade(offset, frames);
}

void Instance::run(uint32_t frames) {
    applyPorts();
    const bool audioConnected =
        audio[0] != nullptr && audio[1] != nullptr && audio[2] != nullptr && audio[3] != nullptr;
    uint32_t done = 0;
    if (mapped && eventPort != nullptr) {
        LV2_ATOM_SEQUENCE_FOREACH(eventPort, event) {
            // Event times are held between the frame already processed and the block's end. An
            // event out of order or out of range is therefore applied at the nearest frame that
            // keeps the audio moving forward: events at 100 then 50 both apply at 100.
            const int64_t at = std::clamp<int64_t>(event->time.frames, done, frames);
            if (audioConnected) processPiece(done, static_cast<uint32_t>(at) - done);
            done = static_cast<uint32_t>(at);
            applyEvent(*event);
        }
    }
    if (audioConnected) processPiece(done, frames - done);
    if (!layout.takesEvents) return;
    for (uint32_t i = 0; i < layout.count(); ++i) {
        // Values are read after processing, so a change made by MIDI within the block shows. A
        // figure is worked out again only when the value's bits change.
        const float value = effect->getParameter(effect, static_cast<VstInt32>(i));
        if (std::memcmp(&value, &valuesShown[i], sizeof value) != 0) {
            valuesShown[i] = value;
            figuresShown[i] = layout.parameters[i].figureOf(value);
        }
        if (currentValuePorts[i] != nullptr) *currentValuePorts[i] = figuresShown[i];
    }
}

// Any exception during creation gives the host null; unique_ptr then deletes the instance, whose
// destructor closes the record if one was made.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) {
    try {
        std::unique_ptr<Instance> instance(new Instance);
        if (!instance->create(sampleRate, features)) return nullptr;
        return instance.release();
    } catch (...) {
        return nullptr;
    }
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) { static_cast<Instance*>(handle)->connect(port, data); }
void activate(LV2_Handle handle) { static_cast<Instance*>(handle)->activate(); }
void run(LV2_Handle handle, uint32_t frames) { static_cast<Instance*>(handle)->run(frames); }
void deactivate(LV2_Handle handle) { static_cast<Instance*>(handle)->deactivate(); }
void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {SUITE_LV2_URI, instantiate, connectPort, activate,
                                    run,           deactivate,  cleanup,     extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
