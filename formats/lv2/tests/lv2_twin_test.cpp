// The LV2 bundles as an LV2 host sees them, through Debian's lilv: each
// plug-in, driven with noise, port changes between runs, odd block sizes,
// MIDI and transport messages, gives the samples its VST 2 twin gives at the
// same settings, driven through its own binary interface.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/plugtest.h"

namespace {

// Size of every audio buffer on both sides and the longest block a test runs; the VST 2 twin is
// given it as its block size.
constexpr uint32_t kLongestBlock = 4096;

// ---------------------------------------------------------------------------
// What each port's figure means, written out here from the effects' laws: the
// value the VST 2 twin is given for a figure the LV2 port is given.

enum class Law { linear, decibels, steps, toggle };

// How one LV2 port's figure becomes the VST 2 parameter value that valueFor computes.
struct PortLaw {
    const char* symbol;
    Law law;
    double offset = 0.0;  // linear: figure = offset + scale x value
    double scale = 1.0;
    // steps: a value of each step, in the order of the scale points' figures
    std::vector<float> stepValues = {};
};

// Builders for each law; the ranges below are written as offset and scale.
PortLaw linear(const char* symbol, double offset, double scale) { return {symbol, Law::linear, offset, scale}; }
PortLaw percent(const char* symbol) { return linear(symbol, 0.0, 100.0); }
// Figure -12 to +12: a figure of 0 gives value (0 + 12) / 24 = 0.5.
PortLaw gain24(const char* symbol) { return linear(symbol, -12.0, 24.0); }
// Figure 0 to 300: a figure of 120 gives 0.4.
PortLaw tempo(const char* symbol) { return linear(symbol, 0.0, 300.0); }
PortLaw decibels(const char* symbol) { return {symbol, Law::decibels}; }
PortLaw steps(const char* symbol, std::vector<float> values) { return {symbol, Law::steps, 0.0, 1.0, values}; }
PortLaw toggle(const char* symbol) { return {symbol, Law::toggle}; }

// Any value inside a step sounds the same except where the value glides
// (Zephrin's cutoff): there the step's least value is the one to give.
std::vector<float> everyNBeats() {
    // One value inside each of 31 equal steps, at its middle: n = 1 gives 0.5 / 31, about 0.016.
    // The 32 values must match the port's scale points in count, which the twin test asserts.
    std::vector<float> values;
    for (int n = 1; n < 32; ++n) values.push_back(static_cast<float>((n - 0.5) / 31.0));
    values.push_back(1.0f);  // 32 beats only at the top
    return values;
}

std::vector<float> roomModels() {
    // Midpoints of nine equal steps, k = 0 giving 0.5 / 9, about 0.056, plus 1.0 for the tenth:
    // ten values, one per scale point.
    std::vector<float> values;
    for (int k = 0; k < 9; ++k) values.push_back(static_cast<float>((k + 0.5) / 9.0));
    values.push_back(1.0f);  // Catacombs only at the top
    return values;
}

// Twenty-four values, one per scale point of that cutoff port, ascending like the sorted figures
// they pair with.
const std::vector<float> kZephrinCutoffRows = {0.0f,  0.005f, 0.01f, 0.015f, 0.02f, 0.025f, 0.03f, 0.035f,
                                               0.04f, 0.045f, 0.05f, 0.075f, 0.1f,  0.125f, 0.15f, 0.2f,
                                               0.25f, 0.3f,   0.35f, 0.4f,   0.45f, 0.5f,   0.6f,  0.75f};

struct Twin {
    const char* deliverable;  // the VST 2 library
    const char* uri;
    // A law's index here is both the VST 2 parameter index given to setParameter and its place in
    // the test's port states.
    std::vector<PortLaw> ports;  // in parameter order
    // Only a twin that takes events gets MIDI and position messages, and only such a twin must
    // require the URID map feature.
    bool takesEvents = false;
};

const std::vector<Twin>& twins() {
    // Built on the first call and kept for the program's life, so tests can hold references into
    // it.
    static const std::vector<Twin> all = {
        {"Ketterhollow Nulo", "urn:ketterhollow:lv2:ketterhollow-nulo", {gain24("input_gain")}},
        {"Ketterhollow Kerbo", "urn:ketterhollow:lv2:ketterhollow-kerbo", {gain24("input_gain"), decibels("limit")}},
        {"Ketterhollow Tessur",
         "urn:ketterhollow:lv2:ketterhollow-tessur",
         {gain24("input_gain"), decibels("ceiling")}},
        {"Ketterhollow Fyrel",
         "urn:ketterhollow:lv2:ketterhollow-fyrel",
         {gain24("input_gain"), steps("type", {0.1f, 0.5f, 0.9f}), percent("blast"), percent("zeta")}},
        {"Ketterhollow Plenathrix",
         "urn:ketterhollow:lv2:ketterhollow-plenathrix",
         {gain24("input_gain"), tempo("tempo"), steps("every_n", everyNBeats()), linear("cutoff_hi", 0.0, 20000.0),
          linear("cutoff_lo", 0.0, 20000.0), percent("resonance")}},
        {"Ketterhollow Tivenn",
         "urn:ketterhollow:lv2:ketterhollow-tivenn",
         {gain24("input_gain"), tempo("tempo"), percent("depth"), percent("spread")}},
        {"Ketterhollow Zephrin",
         "urn:ketterhollow:lv2:ketterhollow-zephrin",
         {gain24("input_gain"), tempo("tempo"), steps("cutoff", kZephrinCutoffRows), percent("feedback")}},
        {"Ketterhollow Quorim",
         "urn:ketterhollow:lv2:ketterhollow-quorim",
         {linear("dry_level", -24.0, 48.0), percent("depth"), percent("brightness"), steps("model", roomModels())}},
        {"UNDULIX",
         "urn:ketterhollow:lv2:undulix",
         {linear("freqnote", 0.0, 30.0), steps("osc_wave", {0.08f, 0.25f, 0.4f, 0.6f, 0.75f, 0.9f}), toggle("t_sync"),
          toggle("h_sync"), percent("depth"), decibels("level"), linear("reset_to", 0.0, 1.0), toggle("trem_pan")},
         true},
    };
    return all;
}

// ---------------------------------------------------------------------------
// A small LV2 host on lilv.

class UridMap {
public:
    // feature.data and mapping.handle point into this object, so it must not move after
    // construction.
    UridMap() {
        feature.URI = LV2_URID__map;
        feature.data = &mapping;
        mapping.handle = this;
        mapping.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            return static_cast<UridMap*>(handle)->id(uri);
        };
    }
    // Ids start at 1 and grow with each new URI, because LV2 reserves 0 to mean unmapped; a URI
    // seen before gets its first id back.
    LV2_URID id(const std::string& uri) {
        const auto found = ids.find(uri);
        if (found != ids.end()) return found->second;
        const auto next = static_cast<LV2_URID>(ids.size() + 1);
        ids.emplace(uri, next);
        return next;
    }
    LV2_URID_Map& map() { return mapping; }
    LV2_Feature feature{};

private:
    LV2_URID_Map mapping{};
    std::map<std::string, LV2_URID> ids;
};

struct World {
    // Set LV2_PATH to the suite's bundle directory before load_all, so only those bundles are
    // found.
    World() : world(lilv_world_new()) {
        LilvNode* path = lilv_new_string(world, SUITE_LV2_DIR);
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        lilv_world_load_all(world);
    }
    ~World() { lilv_world_free(world); }
    // Null when no loaded plug-in has the URI.
    const LilvPlugin* plugin(const char* uri) const {
        LilvNode* node = lilv_new_uri(world, uri);
        const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
        lilv_node_free(node);
        return found;
    }
    // The caller frees the node.
    LilvNode* uri(const char* text) const { return lilv_new_uri(world, text); }
    LilvWorld* world;
};

World& world() {
    // One world shared by every test and loaded only once.
    static World shared;
    return shared;
}

// An atom sequence an input port reads; events are added in time order.
class Sequence {
public:
    explicit Sequence(UridMap& urids) : urids(urids) { clear(); }
    // Resets the sequence to empty: its size counts only the body header, so the next append
    // writes straight after it.
    void clear() {
        header()->atom.type = urids.id(LV2_ATOM__Sequence);
        header()->atom.size = sizeof(LV2_Atom_Sequence_Body);
        header()->body.unit = 0;
        header()->body.pad = 0;
    }
    // Events must come in non-decreasing frame order; the caller sorts the times first.
    void addMidi(int64_t frame, const std::vector<uint8_t>& bytes) {
        const uint32_t at = append(frame, urids.id(LV2_MIDI__MidiEvent), static_cast<uint32_t>(bytes.size()));
        std::memcpy(buffer.data() + at, bytes.data(), bytes.size());
    }
    // One property of a position: its key and a number of the given atom type.
    struct Property {
        const char* key;
        const char* type;
        double number;
    };
    void addPosition(int64_t frame, const std::vector<Property>& properties) {
        // Object body: id 0 and otype time:Position, followed by each property as a 16-byte
        // property header and an 8-byte value. Six properties make 8 + 6 × 24 = 152 bytes.
        std::vector<uint8_t> body(sizeof(LV2_Atom_Object_Body));
        LV2_Atom_Object_Body head{0, urids.id(LV2_TIME__Position)};
        std::memcpy(body.data(), &head, sizeof head);
        for (const Property& property : properties) {
            const std::string type = property.type;
            // Int and Float values are 4 bytes and Long and Double 8; the declared size is the
            // value's own, while the 8 bytes written keep the next property 8-aligned.
            const uint32_t size = type == LV2_ATOM__Int || type == LV2_ATOM__Float ? 4 : 8;
            LV2_Atom_Property_Body entry{urids.id(property.key), 0, {size, urids.id(property.type)}};
            std::vector<uint8_t> value(8, 0);
            if (type == LV2_ATOM__Int) {
                const auto v = static_cast<int32_t>(property.number);
                std::memcpy(value.data(), &v, 4);
            } else if (type == LV2_ATOM__Long) {
                const auto v = static_cast<int64_t>(property.number);
                std::memcpy(value.data(), &v, 8);
            } else if (type == LV2_ATOM__Float) {
                const auto v = static_cast<float>(property.number);
                std::memcpy(value.data(), &v, 4);
            } else {
                // Any other type is written as the double itself.
                std::memcpy(value.data(), &property.number, 8);
            }
            const auto* raw = reinterpret_cast<const uint8_t*>(&entry);
            body.insert(body.end(), raw, raw + sizeof entry);
            body.insert(body.end(), value.begin(), value.end());  // 8 bytes: padded
        }
        const uint32_t at = append(frame, urids.id(LV2_ATOM__Object), static_cast<uint32_t>(body.size()));
        std::memcpy(buffer.data() + at, body.data(), body.size());
    }
    LV2_Atom_Sequence* header() { return reinterpret_cast<LV2_Atom_Sequence*>(buffer.data()); }

private:
    uint32_t append(int64_t frame, LV2_URID type, uint32_t size) {
        // atom.size counts the bytes after the atom header, so header size plus atom.size is where
        // the sequence ends.
        const uint32_t at = sizeof(LV2_Atom) + header()->atom.size;
        LV2_Atom_Event event{};
        event.time.frames = frame;
        event.body = {size, type};
        std::memcpy(buffer.data() + at, &event, sizeof event);
        // Advances by the 16-byte event header plus the payload rounded up to a multiple of 8: a
        // 3-byte MIDI message adds 16 + 8 = 24.
        header()->atom.size += static_cast<uint32_t>(sizeof event + ((size + 7u) & ~7u));
        // Returns the offset of the payload, just after the event header.
        return at + static_cast<uint32_t>(sizeof event);
    }
    UridMap& urids;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 16, 0);
};

// One LV2 instance with its port buffers.
class Lv2Instance {
public:
    // events is built with urids, which is declared before it and so is constructed first.
    Lv2Instance(const LilvPlugin* plugin, double rate) : plugin(plugin), events(urids) {
        const LV2_Feature* features[] = {&urids.feature, nullptr};
        instance = lilv_plugin_instantiate(plugin, rate, features);
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        controls.assign(count, 0.0f);
        // Ports with no default come back NaN and keep 0.
        std::vector<float> defaults(count, NAN);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        for (uint32_t i = 0; i < count; ++i)
            if (!std::isnan(defaults[i])) controls[i] = defaults[i];
        for (auto& channel : audio) channel.assign(kLongestBlock, 0.0f);
        // Without an instance nothing is connected; callers assert on instance.
        if (instance == nullptr) return;
        LilvNode* audioClass = world().uri(LV2_CORE__AudioPort);
        LilvNode* atomClass = world().uri(LV2_ATOM__AtomPort);
        LilvNode* inputClass = world().uri(LV2_CORE__InputPort);
        int audioInputs = 0, audioOutputs = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audioClass)) {
                const bool input = lilv_port_is_a(plugin, port, inputClass);
                // Audio inputs fill channels 0 and 1 in index order and outputs fill channels 2
                // and 3.
                const int channel = input ? audioInputs++ : 2 + audioOutputs++;
                audioPorts[channel] = i;
            } else if (lilv_port_is_a(plugin, port, atomClass)) {
                lilv_instance_connect_port(instance, i, events.header());
            } else {
                // Control inputs and control outputs alike point into controls at their port
                // index, so tests read and write ports through it.
                lilv_instance_connect_port(instance, i, &controls[i]);
            }
        }
        lilv_node_free(audioClass);
        lilv_node_free(atomClass);
        lilv_node_free(inputClass);
        connectAudio(false);
    }
    ~Lv2Instance() {
        if (instance != nullptr) lilv_instance_free(instance);
    }

    // In place: each output is its input's buffer.
    void connectAudio(bool inPlace) {
        for (int c = 0; c < 4; ++c)
            lilv_instance_connect_port(instance, audioPorts[c], audio[inPlace ? c % 2 : c].data());
        outputChannel = inPlace ? 0 : 2;
    }
    uint32_t port(const char* symbol) const {
        LilvNode* node = lilv_new_string(world().world, symbol);
        const LilvPort* found = lilv_plugin_get_port_by_symbol(plugin, node);
        lilv_node_free(node);
        // UINT32_MAX when the plug-in has no port with that symbol.
        return found != nullptr ? lilv_port_get_index(plugin, found) : UINT32_MAX;
    }
    // The scale points' figures, ascending.
    std::vector<float> scalePoints(const char* symbol) const {
        std::vector<float> figures;
        LilvScalePoints* points =
            lilv_port_get_scale_points(plugin, lilv_plugin_get_port_by_index(plugin, port(symbol)));
        LILV_FOREACH(scale_points, i, points)
        figures.push_back(lilv_node_as_float(lilv_scale_point_get_value(lilv_scale_points_get(points, i))));
        lilv_scale_points_free(points);
        // Sorting puts the figures in the order stepValues follows.
        std::sort(figures.begin(), figures.end());
        return figures;
    }
    void range(const char* symbol, float& minimum, float& maximum) const {
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> lows(count), highs(count);
        // lilv fills the range of every port at once, and the asked port's range is read out of
        // it.
        lilv_plugin_get_port_ranges_float(plugin, lows.data(), highs.data(), nullptr);
        minimum = lows[port(symbol)];
        maximum = highs[port(symbol)];
    }
    // Runs frames of the inputs; the outputs are left in output(c).
    void run(const float* left, const float* right, uint32_t frames) {
        // Only the inputs are refreshed; in place the outputs then overwrite these copies.
        std::copy(left, left + frames, audio[0].begin());
        std::copy(right, right + frames, audio[1].begin());
        lilv_instance_run(instance, frames);
        // Events added before a run are delivered in that run only.
        events.clear();
    }
    const float* output(int channel) const { return audio[outputChannel + channel].data(); }

    const LilvPlugin* plugin;
    UridMap urids;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    Sequence events;

private:
    std::vector<float> audio[4];
    uint32_t audioPorts[4] = {};
    int outputChannel = 2;
};

// ---------------------------------------------------------------------------
// The VST 2 twin's host: the transport the LV2 host's position messages
// describe, answered as a VST 2 host answers its time queries, at the start
// of each processing call.

struct Transport {
    // False until the first position message; until then the twin's host answers no time queries.
    bool known = false;
    double beatsPerMinute = 120.0, speed = 0.0, beatsPerBar = 4.0, beatUnit = 4.0;
    double anchorBeat = 0.0, framesSince = 0.0;
    // Beats since the anchor at the current speed: at 120 bpm and 48000 Hz, 24000 frames at speed
    // 1 add 1 beat.
    double beat(double rate) const { return anchorBeat + framesSince * speed * beatsPerMinute / (60.0 * rate); }
};

class VstTwin {
public:
    VstTwin(const char* deliverable, double rate) : library(deliverable), effect(library, host), rate(rate) {
        // Reads rate through this, so it does not matter that rate is initialized after effect.
        // Tempo is answered in bpm × 10000 as VST 2 expects. The time info is a member whose
        // address is handed back, valid until the next query.
        host.answer = [this](VstInt32 opcode, VstInt32, VstIntPtr, void*, float) -> VstIntPtr {
            if (opcode == audioMasterVersion) return 2400;
            if (!transport.known) return 0;
            if (opcode == audioMasterTempoAt) return std::lround(transport.beatsPerMinute * 10000.0);
            if (opcode != audioMasterGetTime) return 0;
            const double beat = transport.beat(this->rate);
            const double quarters = 4.0 / transport.beatUnit;
            info = {};
            info.sampleRate = this->rate;
            info.ppqPos = beat * quarters;
            info.tempo = transport.beatsPerMinute;
            // In 4/4, beat 9.5 gives ppqPos 9.5 and barStartPos 8.
            info.barStartPos = std::floor(beat / transport.beatsPerBar) * transport.beatsPerBar * quarters;
            info.flags = kVstPpqPosValid | kVstTempoValid | kVstBarsValid;
            return reinterpret_cast<VstIntPtr>(&info);
        };
        effect.dispatch(effOpen);
        effect.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        effect.dispatch(effSetBlockSize, 0, kLongestBlock);
        effect.dispatch(effMainsChanged, 0, 1);
    }
    void process(const float* left, const float* right, uint32_t frames) {
        // Zero frames do nothing, so a split at frame 0 or two messages at one frame cost no call.
        if (frames == 0) return;
        std::copy(left, left + frames, in[0]);
        std::copy(right, right + frames, in[1]);
        float* inputs[2] = {in[0], in[1]};
        // Outputs are written at done, so the split calls of one block fill out contiguously; the
        // caller resets done to 0 per block.
        float* outputs[2] = {out[0] + done, out[1] + done};
        effect->processReplacing(effect.get(), inputs, outputs, static_cast<VstInt32>(frames));
        // The next time query in this block lands later by the frames just processed.
        transport.framesSince += frames;
        done += frames;
    }
    void midi(const std::vector<uint8_t>& bytes) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof event;
        // midiData holds four bytes; the test's messages are two or three.
        std::copy(bytes.begin(), bytes.end(), event.midiData);
        VstEvents list{};
        list.numEvents = 1;
        list.events[0] = reinterpret_cast<VstEvent*>(&event);
        // A one-event list with delta 0; the message acts from the next processReplacing, which is
        // why blocks are split at each message's frame.
        effect.dispatch(effProcessEvents, 0, 0, &list);
    }

    plugtest::TestHost host;
    plugtest::Library library;
    plugtest::Effect effect;
    double rate;
    Transport transport;
    VstTimeInfo info{};
    float in[2][kLongestBlock] = {};
    float out[2][kLongestBlock] = {};
    uint32_t done = 0;  // frames of the current block processed
};

float valueFor(const PortLaw& law, float figure, float minimum, float maximum, const std::vector<float>& points) {
    // The figure is first held to the port's range.
    const double held =
        std::clamp(static_cast<double>(figure), static_cast<double>(minimum), static_cast<double>(maximum));
    switch (law.law) {
        case Law::linear:
            // gain24 with figure 6 gives (6 + 12) / 24 = 0.75.
            return std::clamp(static_cast<float>((held - law.offset) / law.scale), 0.0f, 1.0f);
        case Law::decibels:
            // At or below the range's minimum the value is 0; otherwise dB becomes an amplitude
            // capped at 1, so -6.02 dB gives about 0.5.
            return held <= minimum ? 0.0f : std::min(1.0f, static_cast<float>(std::pow(10.0, held / 20.0)));
        case Law::toggle:
            return held >= 0.5 ? 1.0f : 0.0f;
        case Law::steps:
            break;
    }
    // Steps match the unclamped figure exactly against the sorted scale points; a figure that is
    // not a scale point makes at() throw.
    const auto step = std::find(points.begin(), points.end(), figure) - points.begin();
    return law.stepValues.at(static_cast<std::size_t>(step));
}

// ---------------------------------------------------------------------------

struct TwinRun {
    std::size_t twin;
    double rate;
    bool inPlace;
};

std::string runName(const testing::TestParamInfo<TwinRun>& info) {
    std::string name = twins()[info.param.twin].deliverable;
    // The deliverable's last word, the rate as an integer and, when in place, a suffix: a run at
    // 44100 in place ends "_44100_in_place".
    name = name.substr(name.rfind(' ') + 1) + "_" + std::to_string(static_cast<int>(info.param.rate));
    return info.param.inPlace ? name + "_in_place" : name;
}

class Lv2Twin : public testing::TestWithParam<TwinRun> {};

TEST_P(Lv2Twin, GivesTheVst2TwinsSamples) {
    const TwinRun run = GetParam();
    const Twin& twin = twins()[run.twin];
    const LilvPlugin* plugin = world().plugin(twin.uri);
    // The URI must be found among the bundles in SUITE_LV2_DIR.
    ASSERT_NE(plugin, nullptr) << twin.uri << " is not in " << SUITE_LV2_DIR;
    Lv2Instance lv2(plugin, run.rate);
    ASSERT_NE(lv2.instance, nullptr);
    VstTwin vst(twin.deliverable, run.rate);
    ASSERT_TRUE(vst.effect);
    // Rewires audio for this run's mode before activation.
    lv2.connectAudio(run.inPlace);
    lilv_instance_activate(lv2.instance);

    struct PortState {
        uint32_t index;
        float minimum, maximum;
        std::vector<float> points;
    };
    std::vector<PortState> ports;
    for (const PortLaw& law : twin.ports) {
        PortState state{lv2.port(law.symbol), 0.0f, 0.0f, lv2.scalePoints(law.symbol)};
        ASSERT_NE(state.index, UINT32_MAX) << law.symbol;
        lv2.range(law.symbol, state.minimum, state.maximum);
        if (law.law == Law::steps) {
            // Each scale point needs a step value, or valueFor would read past stepValues.
            ASSERT_EQ(state.points.size(), law.stepValues.size()) << law.symbol;
        }
        ports.push_back(state);
    }

    // Seeded from the twin index and rate, so each run is repeatable: twin 2 at 48000 gets 50000.
    std::mt19937 random(static_cast<unsigned>(run.twin * 1000 + run.rate));
    const std::vector<float> left = plugtest::noise(kLongestBlock, 7), right = plugtest::noise(kLongestBlock, 8);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; };
    auto pick = [&](uint32_t below) { return std::uniform_int_distribution<uint32_t>(0, below - 1)(random); };
    // A position message's numbers come in one of these four atom types, picked per message.
    const char* kNumberTypes[] = {LV2_ATOM__Double, LV2_ATOM__Float, LV2_ATOM__Int, LV2_ATOM__Long};

    // One and a half seconds of audio: 72000 frames at 48 kHz.
    const auto totalFrames = static_cast<uint32_t>(run.rate * 1.5);
    for (uint32_t frame = 0, block = 0; frame < totalFrames; ++block) {
        // Block lengths from 1 to 4096, short ones often; now and then none.
        const uint32_t length = chance(0.03) ? 0 : chance(0.4) ? 1 + pick(64) : 1 + pick(kLongestBlock);

        // Switched off and on again between runs; a port set meanwhile applies at the next run.
        if (chance(0.01)) {
            // Both sides are switched off and on at the same point, so any reset happens in both.
            lilv_instance_deactivate(lv2.instance);
            lilv_instance_activate(lv2.instance);
            vst.effect.dispatch(effMainsChanged, 0, 0);
            vst.effect.dispatch(effMainsChanged, 0, 1);
        }

        // Ports the host moves before this run.
        if (chance(0.3)) {
            const uint32_t p = pick(static_cast<uint32_t>(ports.size()));
            const PortLaw& law = twin.ports[p];
            PortState& state = ports[p];
            float figure;
            if (law.law == Law::steps || law.law == Law::toggle) {
                // Toggles get 0 or 1 and steps one of their scale points, so valueFor always finds
                // the figure.
                figure = law.law == Law::toggle ? static_cast<float>(pick(2))
                                                : state.points[pick(static_cast<uint32_t>(state.points.size()))];
            } else if (chance(0.05)) {
                // What some hosts send: NaN, or figures past either end.
                const float odd[] = {std::numeric_limits<float>::quiet_NaN(), state.maximum * 4.0f + 100.0f,
                                     state.minimum * 4.0f - 100.0f};
                figure = odd[pick(3)];
            } else {
                figure = std::uniform_real_distribution<float>(state.minimum, state.maximum)(random);
            }
            const float before = lv2.controls[state.index];
            lv2.controls[state.index] = figure;
            // A NaN figure sets nothing on the LV2 side, so the twin is left alone; only a figure
            // that differs bit for bit from the port's last one reaches the twin.
            if (!std::isnan(figure) && std::memcmp(&figure, &before, sizeof figure) != 0)
                vst.effect.setParameter(static_cast<VstInt32>(p),
                                        valueFor(law, figure, state.minimum, state.maximum, state.points));
        }
        // MIDI and transport messages inside the run, split there for the twin.
        vst.done = 0;
        uint32_t processed = 0;
        if (twin.takesEvents && length > 0) {
            std::vector<uint32_t> times;
            // Frame 0 is added on purpose sometimes, plus a random number of times below length;
            // sorting keeps the sequence in time order.
            if (chance(0.1)) times.push_back(0);
            while (chance(0.3)) times.push_back(pick(length));
            std::sort(times.begin(), times.end());
            for (const uint32_t at : times) {
                // The twin catches up to the message's frame; a repeated time gives 0 frames.
                vst.process(left.data() + processed, right.data() + processed, at - processed);
                processed = at;
                if (chance(0.4)) {
                    // Tempo, speed or place changed: hosts send the whole position.
                    Transport& t = vst.transport;
                    const char* type = kNumberTypes[pick(4)];
                    // Tempo 40 to 239 bpm, rolling four times in five; bar 0 to 49 and beat 0 to
                    // 3, in 4/4.
                    const double bpm = 40.0 + pick(200), speed = chance(0.8) ? 1.0 : 0.0;
                    const double bar = pick(50), barBeat = pick(4);
                    lv2.events.addPosition(at, {{LV2_TIME__speed, type, speed},
                                                {LV2_TIME__beatsPerMinute, type, bpm},
                                                {LV2_TIME__bar, type, bar},
                                                {LV2_TIME__barBeat, type, barBeat},
                                                {LV2_TIME__beatsPerBar, type, 4.0},
                                                {LV2_TIME__beatUnit, type, 4.0}});
                    t.known = true;
                    t.speed = speed;
                    t.beatsPerMinute = bpm;
                    // Bar 3, beat 2 in 4/4 anchors at beat 14, counted from the message's frame.
                    t.anchorBeat = bar * 4.0 + barBeat;
                    t.framesSince = 0.0;
                } else {
                    static const uint8_t kControllers[] = {1, 7, 8, 9, 10, 11, 12, 13, 64};
                    // One time in ten a program change on channel 1 to program 0, 1 or 2;
                    // otherwise a controller from the list set to 0 to 127.
                    const std::vector<uint8_t> message =
                        chance(0.1)
                            ? std::vector<uint8_t>{0xC0, static_cast<uint8_t>(pick(3))}
                            : std::vector<uint8_t>{0xB0, kControllers[pick(9)], static_cast<uint8_t>(pick(128))};
                    lv2.events.addMidi(at, message);
                    vst.midi(message);
                }
            }
        }
        const uint32_t start = processed;
        // The twin finishes the block after the last message, while LV2 runs the whole block in
        // one call.
        vst.process(left.data() + start, right.data() + start, length - start);
        lv2.run(left.data(), right.data(), length);

        for (int c = 0; c < 2; ++c) {
            const float* mine = lv2.output(c);
            // Samples must match bit for bit; the message is only built on a mismatch, so the
            // dereferences stay inside the block.
            const auto mismatch = std::mismatch(mine, mine + length, vst.out[c]);
            ASSERT_EQ(mismatch.first, mine + length)
                << "block " << block << " (" << length << " frames from frame " << frame << "), channel " << c
                << ", frame " << (mismatch.first - mine) << ": LV2 " << *mismatch.first << ", VST 2 "
                << *mismatch.second;
        }
        frame += length;
    }
    lilv_instance_deactivate(lv2.instance);
}

std::vector<TwinRun> allRuns() {
    std::vector<TwinRun> runs;
    for (std::size_t t = 0; t < twins().size(); ++t) {
        // Every twin at three rates with separate buffers, plus once in place at 48 kHz: four runs
        // per twin.
        for (const double rate : {44100.0, 48000.0, 96000.0}) runs.push_back({t, rate, false});
        runs.push_back({t, 48000.0, true});
    }
    return runs;
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, Lv2Twin, testing::ValuesIn(allRuns()), runName);

}  // namespace

namespace {

const Twin& twinNamed(const std::string& deliverable) {
    for (const Twin& twin : twins())
        if (deliverable == twin.deliverable) return twin;
    // Throws for a name not in twins().
    throw std::runtime_error("no twin " + deliverable);
}

std::string bundleBinary(const Twin& twin) {
    const std::string uri = twin.uri;
    // The text after the URI's last colon names both the bundle and its binary: "urn:x:foo" gives
    // foo.lv2/foo.so.
    const std::string name = uri.substr(uri.rfind(':') + 1);
    return std::string(SUITE_LV2_DIR) + "/" + name + ".lv2/" + name + ".so";
}

std::vector<std::string> requiredFeatures(const LilvPlugin* plugin) {
    std::vector<std::string> uris;
    // Only features the plug-in's data marks as required, in lilv's order.
    LilvNodes* features = lilv_plugin_get_required_features(plugin);
    LILV_FOREACH(nodes, i, features) uris.push_back(lilv_node_as_uri(lilv_nodes_get(features, i)));
    lilv_nodes_free(features);
    return uris;
}

TEST(Lv2Bundles, ExportOnlyTheDescriptorAndRequireOnlyWhatTheyUse) {
    for (const Twin& twin : twins()) {
        SCOPED_TRACE(twin.uri);
        // The binary's exported dynamic symbols must be exactly the entry point.
        EXPECT_EQ(plugtest::exportedSymbols(bundleBinary(twin)), std::vector<std::string>{"lv2_descriptor"});
        const LilvPlugin* plugin = world().plugin(twin.uri);
        ASSERT_NE(plugin, nullptr);
        const std::vector<std::string> expected =
            twin.takesEvents ? std::vector<std::string>{LV2_URID__map} : std::vector<std::string>{};
        EXPECT_EQ(requiredFeatures(plugin), expected);
        // A host without the feature gets no instance rather than a crash.
        if (twin.takesEvents) {
            const LV2_Feature* none[] = {nullptr};
            LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, none);
            EXPECT_EQ(instance, nullptr);
            if (instance != nullptr) lilv_instance_free(instance);
        }
    }
}

// The host's bypass switch crosses over to the dry signal within 5 ms, stays
// exactly dry, and crosses back to the samples the effect never stopped making.
TEST(Lv2Bypass, CrossesOverToTheDrySignalAndBack) {
    // Blocks of 64 frames; the fade of 240 frames runs over the first 3.75 blocks after a switch.
    constexpr double kRate = 48000.0;
    constexpr uint32_t kBlock = 64;
    constexpr uint32_t kFadeFrames = 240;  // 5 ms
    const Twin& twin = twinNamed("Ketterhollow Quorim");
    Lv2Instance lv2(world().plugin(twin.uri), kRate);
    ASSERT_NE(lv2.instance, nullptr);
    VstTwin vst(twin.deliverable, kRate);
    lilv_instance_activate(lv2.instance);
    const uint32_t enabled = lv2.port("enabled");
    // The bypass port starts at 1, with the effect on.
    ASSERT_EQ(lv2.controls[enabled], 1.0f);

    const std::vector<float> left = plugtest::noise(kBlock, 3, 0.5f), right = plugtest::noise(kBlock, 4, 0.5f);
    uint32_t sinceSwitch = 0;
    for (int block = 0; block < 120; ++block) {
        if (block == 40 || block == 80) {
            // 0 bypasses the effect from block 40 and 1 restores it from block 80; sinceSwitch
            // restarts for the fade.
            lv2.controls[enabled] = block == 40 ? 0.0f : 1.0f;
            sinceSwitch = 0;
        }
        vst.done = 0;
        // The twin never bypasses, so its output is the wet signal throughout.
        vst.process(left.data(), right.data(), kBlock);
        lv2.run(left.data(), right.data(), kBlock);
        const bool bypassed = block >= 40 && block < 80;
        for (int c = 0; c < 2; ++c) {
            const float* dry = c == 0 ? left.data() : right.data();
            for (uint32_t n = 0; n < kBlock; ++n) {
                const float out = lv2.output(c)[n], wet = vst.out[c][n];
                // Before the first switch no fade is in play, so frame is set to kFadeFrames and
                // the exact check applies.
                const uint32_t frame = block >= 40 ? sinceSwitch + n : kFadeFrames;
                if (frame >= kFadeFrames) {
                    ASSERT_EQ(out, bypassed ? dry[n] : wet) << "block " << block << " frame " << n;
                } else {
                    // Crossing over: between the two, never beyond either.
                    const float low = std::min(dry[n], wet), high = std::max(dry[n], wet);
                    // Allows 1e-6 either side for rounding in the mix.
                    ASSERT_GE(out, low - 1e-6f) << "block " << block << " frame " << n;
                    ASSERT_LE(out, high + 1e-6f) << "block " << block << " frame " << n;
                }
            }
        }
        sinceSwitch += kBlock;
    }
}

// Each factory program is a preset of the same name that sets the ports to
// what the program sets.
TEST(Lv2Presets, AreUndulixsPrograms) {
    const Twin& twin = twinNamed("UNDULIX");
    LilvWorld* lilv = world().world;
    const LilvPlugin* plugin = world().plugin(twin.uri);
    ASSERT_NE(plugin, nullptr);
    LilvNode* presetClass = world().uri(LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    // The plug-in must have exactly two presets.
    ASSERT_EQ(lilv_nodes_size(presets), 2u);
    int checked = 0;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        // Loads the preset's own data into the world so its state can be read.
        lilv_world_load_resource(lilv, preset);
        Lv2Instance lv2(plugin, 44100.0);
        VstInt32 program = 0;
        {
            LilvState* state = lilv_state_new_from_world(lilv, &lv2.urids.map(), preset);
            ASSERT_NE(state, nullptr);
            const std::string label = lilv_state_get_label(state);
            // The label picks the matching VST 2 program: 1 for this one, 0 for the other.
            program = label == "Pan (tempo-sync)" ? 1 : 0;
            EXPECT_TRUE(label == "Pan (tempo-sync)" || label == "Tremolo (frequency)") << label;
            lilv_state_restore(
                state, lv2.instance,
                [](const char* symbol, void* data, const void* value, uint32_t size, uint32_t) {
                    auto* instance = static_cast<Lv2Instance*>(data);
                    // Only 4-byte values are taken as port figures and written into controls by
                    // symbol, before activation.
                    if (size == sizeof(float))
                        instance->controls[instance->port(symbol)] = *static_cast<const float*>(value);
                },
                &lv2, 0, nullptr);
            lilv_state_free(state);
        }
        VstTwin vst(twin.deliverable, 44100.0);
        // The twin is given the same program through its own interface.
        vst.effect.dispatch(effSetProgram, 0, program);
        lilv_instance_activate(lv2.instance);
        const std::vector<float> left = plugtest::noise(kLongestBlock, 5), right = plugtest::noise(kLongestBlock, 6);
        for (int block = 0; block < 20; ++block) {
            vst.done = 0;
            vst.process(left.data(), right.data(), kLongestBlock);
            lv2.run(left.data(), right.data(), kLongestBlock);
            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE(std::equal(vst.out[c], vst.out[c] + kLongestBlock, lv2.output(c))) << "program " << program;
        }
        ++checked;
    }
    // Both presets were checked.
    EXPECT_EQ(checked, 2);
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
}

// A MIDI controller moves the value the effect uses; the host's port keeps
// its own figure and does not undo the move at the next run, and the output
// port shows the value in use.
TEST(Lv2Midi, ControllerMovesStayAndShowOnTheOutputPorts) {
    const Twin& twin = twinNamed("UNDULIX");
    Lv2Instance lv2(world().plugin(twin.uri), 48000.0);
    ASSERT_NE(lv2.instance, nullptr);
    lilv_instance_activate(lv2.instance);
    const std::vector<float> silence(64, 0.0f);
    const uint32_t depth = lv2.port("depth"), currentDepth = lv2.port("current_depth");
    ASSERT_NE(currentDepth, UINT32_MAX);
    // The first run shows the default on the output port.
    lv2.run(silence.data(), silence.data(), 64);
    EXPECT_EQ(lv2.controls[currentDepth], 100.0f);

    lv2.events.addMidi(10, {0xB0, 8, 64});  // controller 8: depth
    lv2.run(silence.data(), silence.data(), 64);
    // The controller value scales to 64 / 127 of the range, rounded to a float first, then times
    // 100: about 50.39.
    const float moved = static_cast<float>(100.0 * static_cast<float>(64 / 127.0));
    EXPECT_EQ(lv2.controls[currentDepth], moved);
    lv2.run(silence.data(), silence.data(), 64);
    EXPECT_EQ(lv2.controls[currentDepth], moved);
    // The host's port keeps its own figure, so the next run does not move the value back.
    EXPECT_EQ(lv2.controls[depth], 100.0f);

    // The host moving the port again wins.
    lv2.controls[depth] = 25.0f;
    lv2.run(silence.data(), silence.data(), 64);
    // A new figure on the port changes it and takes over from the controller's value.
    EXPECT_EQ(lv2.controls[currentDepth], 25.0f);
}

}  // namespace
