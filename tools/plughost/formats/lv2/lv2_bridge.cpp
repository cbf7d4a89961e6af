/*
 * Presents an LV2 plug-in, found and instantiated through lilv, as a VST 2 AEffect record, so
 * plughost drives it with VST 2 calls. A Bridge reads the ports into parameters, audio lists and
 * buffers, offers the URID, options, log and worker features, and instantiates at a default rate;
 * activation makes a new instance when the rate or the largest block has changed. Host calls set
 * control values in atomics. Each run copies them into the ports, forges MIDI and time events into
 * atom sequences, runs the plug-in, then does worker jobs and reports latency. Free functions
 * reach live bridges through a registry under a mutex.
 */
#include "formats/lv2/lv2_bridge.h"

#include "formats/lv2/lv2_description.h"
#include "formats/lv2/lv2_ui_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "cli/errors.h"
#include "cli/text.h"

namespace plughost::lv2 {

namespace {

namespace fs = std::filesystem;

// plughost's longest block; the plug-in is told at least this much.
constexpr uint32_t kLongestBlock = 8192;
// This is the smallest buffer each atom port gets. A port's resize-port minimum size can raise it,
// and the sequenceSize option reports this value to the plug-in.
constexpr uint32_t kAtomBufferBytes = 65536;
// Room for MIDI events queued between runs. effProcessEvents drops events that arrive once this is
// full.
constexpr std::size_t kMostPendingEvents = 1024;
// The rate of the first instance, and the one kept until the host sets another.
constexpr float kDefaultRate = 44100.0f;

// The last part of a URI, as units and features are best read.
std::string shortName(const std::string& uri) {
    // The URI is cut after its last '#' or '/', so "x/y#hz" gives "hz". A URI with neither
    // character comes back whole.
    const auto cut = uri.find_last_of("#/");
    return cut == std::string::npos ? uri : uri.substr(cut + 1);
}

// Numbers URIs from 1 in the order they are first mapped. The value 0 never names a URI, so unmap
// reads the deque at id - 1. The mutex lets map and unmap be called from more than one thread.
class UridMap {
public:
    LV2_URID map(const char* uri) {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = ids.find(uri);
        if (found != ids.end()) return found->second;
        // The deque only grows at its end, which keeps earlier strings at their addresses; unmap
        // hands those addresses out as C strings.
        uris.emplace_back(uri);
        const auto id = static_cast<LV2_URID>(uris.size());
        ids.emplace(uris.back(), id);
        return id;
    }
    const char* unmap(LV2_URID id) {
        std::lock_guard<std::mutex> lock(mutex);
        // An id never handed out, 0 included, gives null.
        return id == 0 || id > uris.size() ? nullptr : uris[id - 1].c_str();
    }

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::deque<std::string> uris;  // stable addresses for unmap
};

// Accepts a scheme of at least two characters (letters, digits, '+', '-', '.') that starts with a
// letter, then a colon, something after it, and no space anywhere. "urn:x" passes. A path with a
// drive letter such as "C:/x" fails because its scheme is one character long.
bool looksLikeUri(const std::string& text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos || colon < 2 || colon + 1 >= text.size()) return false;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = text[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return std::isalpha(static_cast<unsigned char>(text[0])) && text.find(' ') == std::string::npos;
}

enum class PortKind { audio, control, atom, cv, other };

// Everything the bridge keeps about one port. minimum, maximum and defaultValue hold the settled
// values, while facts keeps what the description gave, including values left unset.
struct Port {
    PortFacts facts;
    PortKind kind = PortKind::other;
    bool input = true;
    bool sideChain = false;
    bool integer = false, toggled = false, enumeration = false, logarithmic = false;
    float minimum = 0.0f, maximum = 1.0f, defaultValue = 0.0f;
    std::vector<float> steps;  // an enumeration's scale point values, ascending
    // Set only on atom inputs that declare support for MIDI events or time positions.
    bool takesMidi = false, takesTime = false;
};

// A plain number as a display shows it: enough digits to tell values apart,
// none that say nothing.
std::string figureText(float value) {
    // %.6g keeps six significant digits without trailing zeros: 0.5 prints "0.5", and 1234567
    // prints "1.23457e+06".
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value));
    return text;
}

// Cuts the text to size - 1 characters and terminates it; a null destination writes nothing.
// Callers pass a size of at least 1.
void copyText(void* destination, const std::string& text, std::size_t size) {
    if (destination == nullptr) return;
    auto* out = static_cast<char*>(destination);
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// Unit symbols of the LV2 units vocabulary, as displays show them.
std::string unitSymbol(const std::string& uri) {
    // Keys are the part after the units prefix. A URI under another prefix, or one missing from
    // the table, gives "", and readPorts then falls back to the unit's own symbol.
    static const std::unordered_map<std::string, std::string> symbols = {
        {"bar", "bars"},     {"beat", "beats"}, {"bpm", "BPM"}, {"cent", "ct"},
        {"cm", "cm"},        {"coef", ""},      {"db", "dB"},   {"degree", "°"},
        {"frame", "frames"}, {"hz", "Hz"},      {"inch", "in"}, {"khz", "kHz"},
        {"km", "km"},        {"m", "m"},        {"mhz", "MHz"}, {"midiNote", "note"},
        {"mile", "mi"},      {"min", "min"},    {"mm", "mm"},   {"ms", "ms"},
        {"oct", "oct"},      {"pc", "%"},       {"s", "s"},     {"semitone12TET", "semi"}};
    if (uri.rfind(LV2_UNITS_PREFIX, 0) != 0) return "";
    const auto found = symbols.find(uri.substr(std::strlen(LV2_UNITS_PREFIX)));
    return found == symbols.end() ? "" : found->second;
}

// A plug-in's class as its label reads without "Plugin" ("Reverb"); the
// last part of its URI where the class is not known here.
std::string classOf(const LilvPlugin* plugin) {
    // A plug-in without a class gives "". A label of exactly "Plugin" is kept whole, because the
    // cut only applies to names longer than six characters.
    const LilvPluginClass* pluginClass = lilv_plugin_get_class(plugin);
    if (pluginClass == nullptr) return "";
    std::string name = nodeText(lilv_plugin_class_get_label(pluginClass));
    if (name.empty()) name = shortName(nodeText(lilv_plugin_class_get_uri(pluginClass)));
    if (name.size() > 6 && name.compare(name.size() - 6, 6, "Plugin") == 0)
        name = trim(name.substr(0, name.size() - 6));
    return name;
}

class Bridge;

// A worker's jobs, run after the plug-in's run on the same thread: plughost
// renders offline, where the worker may do its work synchronously.
constexpr std::size_t kWorkerBytes = 65536;

// Owns one lilv instance and the AEffect record handed out for it; effect.object points back here
// so the static thunks can find the bridge. The constructor runs findPlugin, readPorts, readFacts,
// checkFeatures, buildFeatures and instantiate in that order, because each step uses what the one
// before it filled in.
class Bridge {
public:
    Bridge(const Target& target, audioMasterCallback host);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // The record the host holds. closePlugin and every lookup find the bridge by this member's
    // address.
    AEffect effect{};
    PluginFacts facts;

private:
    static Bridge* of(AEffect* effect) { return static_cast<Bridge*>(effect->object); }
    static VstIntPtr dispatchThunk(AEffect* e, VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    static void processThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames);
    static void replacingThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames);
    static void setParameterThunk(AEffect* e, VstInt32 index, float value);
    static float getParameterThunk(AEffect* e, VstInt32 index);

    void findPlugin(const Target& target);
    void readPorts();
    void readFacts();
    void checkFeatures();
    void buildFeatures();
    void instantiate(float rate);
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
    void run(float** inputs, float** outputs, int frames, bool replacing);
    void runPart(float** inputs, float** outputs, int offset, int frames, bool replacing);
    void writeEvents(int frames);
    void afterRun();
    float figureOf(int parameter, float normalised) const;
    float normalisedOf(int parameter, float figure) const;
    std::string display(int parameter) const;
    void applyPreset(int index);
    static void setPortFromState(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type);
    bool instantiated = false;   // once: a later instance keeps the ports' values
    bool portsFromState = true;  // whether a restored state sets port values
    std::string pluginName() const { return facts.name; }

public:
    // Hands out the normalised value for a figure and records the figure under that value, so
    // figureOf gives the figure back exactly instead of mapping the value again. Example on a
    // linear 0..10 port: 3.3 gives 0.33 and records the pair (0.33, 3.3), so setParameter with
    // 0.33 sets 3.3. Toggles and stepped ports already map exactly and record nothing.
    float exactNormalised(int parameter, float figure) {
        const Port& port = ports[static_cast<std::size_t>(parameters[static_cast<std::size_t>(parameter)])];
        const float normalised = normalisedOf(parameter, figure);
        if (port.toggled || !port.steps.empty()) return normalised;
        const float exact = std::clamp(port.integer ? std::round(figure) : figure, port.minimum, port.maximum);
        // When the same normalised value comes again, its figure is replaced, so each 0..1 value
        // stands for one figure.
        auto& known = exactFigures[static_cast<std::size_t>(parameter)];
        for (auto& pair : known)
            if (pair.first == normalised) {
                pair.second = exact;
                return normalised;
            }
        known.emplace_back(normalised, exact);
        return normalised;
    }
    FigureRange rangeOf(int parameter) const {
        const Port& port = ports[static_cast<std::size_t>(parameters[static_cast<std::size_t>(parameter)])];
        return {port.minimum, port.maximum};
    }
    std::size_t parameterCount() const { return parameters.size(); }
    // Only control inputs are accepted. The value waits in controlWanted until the next run copies
    // it into the port.
    bool setFigure(uint32_t port, float figure) {
        if (port >= ports.size() || ports[port].kind != PortKind::control || !ports[port].input) return false;
        controlWanted[port].store(figure, std::memory_order_relaxed);
        return true;
    }
    // Reads the port's own buffer, so it shows what the last run wrote; NaN when the plug-in has
    // no latency port.
    float latencyReported() const {
        return latencyPort < 0 ? std::numeric_limits<float>::quiet_NaN()
                               : controlValues[static_cast<std::size_t>(latencyPort)];
    }
    std::string symbolOf(int parameter) const {
        if (parameter < 0 || static_cast<std::size_t>(parameter) >= parameters.size()) return "";
        return ports[static_cast<std::size_t>(parameters[static_cast<std::size_t>(parameter)])].facts.symbol;
    }

private:
    audioMasterCallback host;
    // One lilv world shared by every bridge; the lilv calls here run under worldLock.
    World& world = sharedWorld();
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    // The rate of the current instance. effMainsChanged compares it with sampleRate to decide
    // whether to instantiate again.
    float instanceRate = 0.0f;
    float sampleRate = kDefaultRate;
    int32_t blockSize = 512;
    // Whether the instance is between activate and deactivate. Each path that deactivates or frees
    // the instance checks this first, so deactivate runs only for an active instance.
    bool active = false;
    // Set when the plug-in declares inPlaceBroken. runPart then feeds it copies of the inputs, so
    // an input buffer is never also an output buffer.
    bool inPlaceBroken = false;

    std::vector<Port> ports;
    std::vector<int> parameters;  // port index of each parameter
    // Per parameter: values on 0..1 handed out for exact figures, and those
    // figures, so that a figure the user gave reaches the port unrounded.
    std::vector<std::vector<std::pair<float, float>>> exactFigures;
    // Port indices of the audio ports in port order, which is the order of the VST channels.
    std::vector<int> audioInputs, audioOutputs;
    // Ports each run visits, by kind, so that a run walks no other port.
    std::vector<std::size_t> controlInputs, controlOutputs, atomPorts;
    // Each is -1 when no port qualifies; otherwise it is the first port that does.
    int enabledPort = -1, latencyPort = -1, midiPort = -1, timePort = -1;
    std::vector<std::atomic<float>> controlWanted;  // per port: what the host last set
    std::vector<float> controlValues;               // what the ports read
    std::vector<std::vector<float>> cvBuffers;
    // Indexed by port number; only CV and atom ports get non-empty buffers. Elements of uint64_t
    // keep each atom buffer 8-byte aligned.
    std::vector<std::vector<uint64_t>> atomBuffers;
    // One buffer of kLongestBlock frames per audio port: copies of the inputs when in-place
    // processing is broken, and outputs for the accumulating process call.
    std::vector<std::vector<float>> scratchInputs, scratchOutputs;

    // The user interface while it is open.
    std::unique_ptr<UiHost> ui;
    std::vector<float> uiShown;  // per port: the value the UI was last told
    // Set after the first run. updateUi only sends output ports once this is set; the release
    // store in afterRun pairs with the acquire load there.
    std::atomic<bool> outputsWritten{false};
    // A member because effEditGetRect hands the host its address.
    ERect uiRect{};
    void openUi(uintptr_t parent);
    void updateUi();
    // A linear search that gives the parameter number of a port. Outputs and the enabled port are
    // not parameters, so they give -1.
    int parameterOfPort(uint32_t port) const {
        for (std::size_t p = 0; p < parameters.size(); ++p)
            if (parameters[p] == static_cast<int>(port)) return static_cast<int>(p);
        return -1;
    }

    // Presets, loaded on demand.
    std::vector<Node> presetNodes;
    // Index into presetNodes and facts.presets of the last program set; it stays 0 until a preset
    // is applied.
    int currentPreset = 0;

    // Features.
    UridMap urids;
    // The plug-in receives these records by address, which is why Bridge can be neither copied nor
    // assigned.
    LV2_URID_Map mapFeatureData{};
    LV2_URID_Unmap unmapFeatureData{};
    LV2_Log_Log logFeatureData{};
    LV2_Worker_Schedule scheduleData{};
    // The options feature points at these block limits. maxBlock and nominalBlock change before
    // activation makes a new instance, and sequenceSize reports the atom buffer size.
    int32_t minBlock = 1, maxBlock = kLongestBlock, nominalBlock = 512, sequenceSize = kAtomBufferBytes;
    float optionRate = kDefaultRate;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureRecords;
    // A null-terminated list of pointers into featureRecords, which is not resized after it is
    // built, so the pointers stay valid.
    std::vector<const LV2_Feature*> features;
    // Null unless the plug-in offers a worker interface that has a work function.
    const LV2_Worker_Interface* worker = nullptr;
    // Each queue holds records made of a uint32_t size followed by that many bytes; workBytes and
    // responseBytes give the length in use.
    std::vector<uint8_t> workQueue, responseQueue;
    std::size_t workBytes = 0, responseBytes = 0;

    // Events for the next run.
    struct PendingMidi {
        // An offset in the block, raised to 0 if the host gave a negative one.
        int32_t frame;
        // From 1 to 3. Three bytes are always copied in, but only size of them reach the plug-in.
        uint8_t size;
        uint8_t bytes[3];
    };
    // Always kMostPendingEvents entries long; pendingCount says how many of them are queued.
    std::vector<PendingMidi> pendingMidi;
    std::size_t pendingCount = 0;
    LV2_Atom_Forge forge{};
    // What the last position told the plug-in. expectedSample is where the next block should start
    // if the transport keeps running, so a jump shows up as a mismatch.
    struct TimeState {
        bool valid = false;
        double tempo = 0.0;
        int numerator = 0, denominator = 0;
        bool playing = false;
        double expectedSample = 0.0;
    } lastTime;
    // Forces a position event on the next run; it is set on every activation.
    bool positionDue = true;
    // Mapped once in buildFeatures: the MIDI event type, the sequence and chunk types, the time
    // position keys, and the atom number types that setPortFromState tells apart.
    LV2_URID midiEvent = 0, atomSequence = 0, atomChunk = 0, timePosition = 0, timeFrame = 0, timeSpeed = 0,
             timeBar = 0, timeBarBeat = 0, timeBeat = 0, timeBeatUnit = 0, timeBeatsPerBar = 0, timeBeatsPerMinute = 0,
             atomFloat = 0, atomInt = 0, atomLong = 0, atomDouble = 0;
};

Bridge::Bridge(const Target& target, audioMasterCallback host) : host(host) {
    // The lilv lock is held for all of construction. It is recursive because instantiate takes it
    // again.
    const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
    findPlugin(target);
    readPorts();
    readFacts();
    checkFeatures();
    buildFeatures();
    instantiate(kDefaultRate);

    effect.magic = kEffectMagic;
    effect.object = this;
    effect.dispatcher = dispatchThunk;
    effect.process = processThunk;
    effect.processReplacing = replacingThunk;
    effect.setParameter = setParameterThunk;
    effect.getParameter = getParameterThunk;
    // Parameters are the control inputs other than the enabled port, so numParams can be smaller
    // than the number of control ports.
    effect.numParams = static_cast<VstInt32>(parameters.size());
    effect.numPrograms = static_cast<VstInt32>(presetNodes.size());
    effect.numInputs = static_cast<VstInt32>(audioInputs.size());
    effect.numOutputs = static_cast<VstInt32>(audioOutputs.size());
    // processReplacing is always offered; the accumulating process call goes through the scratch
    // outputs.
    effect.flags = effFlagsCanReplacing;
    if (!UiHost::usableUi(world.world, plugin).empty()) effect.flags |= effFlagsHasEditor;
    if (facts.pluginClass == "Instrument") effect.flags |= effFlagsIsSynth;
    uint32_t hash = 2166136261u;  // FNV-1a of the URI: the same ID every run
    for (unsigned char c : facts.uri) hash = (hash ^ c) * 16777619u;
    effect.uniqueID = static_cast<VstInt32>(hash);
    effect.ioRatio = 1.0f;
    // The version is minor * 1000 + micro, so minor 2 and micro 5 give 2005. A number the
    // description lacks counts as 0.
    Node minor(lilv_world_get(world.world, lilv_plugin_get_uri(plugin), world.uri(LV2_CORE__minorVersion), nullptr));
    Node micro(lilv_world_get(world.world, lilv_plugin_get_uri(plugin), world.uri(LV2_CORE__microVersion), nullptr));
    effect.version = (minor.node != nullptr ? lilv_node_as_int(minor) : 0) * 1000 +
                     (micro.node != nullptr ? lilv_node_as_int(micro) : 0);
}

// The UI goes first, before the instance is deactivated and freed, and all of it happens under the
// lilv lock.
Bridge::~Bridge() {
    const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
    ui.reset();
    if (instance != nullptr) {
        if (active) lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
}

void Bridge::findPlugin(const Target& target) {
    plugin = findDescribed(world, target);
    facts.uri = nodeText(lilv_plugin_get_uri(plugin));
    facts.bundle = filePath(lilv_plugin_get_bundle_uri(plugin));
    facts.name = takeText(lilv_plugin_get_name(plugin));
    // Without a name in the description, the last part of the URI stands in for it.
    if (facts.name.empty()) facts.name = shortName(facts.uri);
    facts.maintainer = takeText(lilv_plugin_get_author_name(plugin));
    facts.pluginClass = classOf(plugin);
}

void Bridge::readPorts() {
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    Node audioClass = world.uri(LV2_CORE__AudioPort), controlClass = world.uri(LV2_CORE__ControlPort),
         atomClass = world.uri(LV2_ATOM__AtomPort), cvClass = world.uri(LV2_CORE__CVPort),
         inputClass = world.uri(LV2_CORE__InputPort), integer = world.uri(LV2_CORE__integer),
         toggled = world.uri(LV2_CORE__toggled), enumeration = world.uri(LV2_CORE__enumeration),
         logarithmic = world.uri(LV2_PORT_PROPS__logarithmic), sideChain = world.uri(LV2_CORE_PREFIX "isSideChain"),
         reportsLatency = world.uri(LV2_CORE__reportsLatency), designation = world.uri(LV2_CORE__designation),
         latency = world.uri(LV2_CORE__latency), enabled = world.uri(LV2_CORE_PREFIX "enabled"),
         unit = world.uri(LV2_UNITS__unit), midi = world.uri(LV2_MIDI__MidiEvent),
         position = world.uri(LV2_TIME__Position), minimumSize = world.uri(LV2_RESIZE_PORT__minimumSize),
         optional = world.uri(LV2_CORE__connectionOptional), unitSymbolKey = world.uri(LV2_UNITS__symbol);
    // Every per-port vector is sized before the loop and never resized afterwards, so the
    // addresses instantiate connects to stay fixed.
    ports.resize(count);
    controlValues.assign(count, 0.0f);
    // Built anew rather than resized, because std::atomic can be neither copied nor moved, and
    // resize needs that.
    controlWanted = std::vector<std::atomic<float>>(count);
    cvBuffers.resize(count);
    atomBuffers.resize(count);
    for (uint32_t index = 0; index < count; ++index) {
        const LilvPort* lilvPort = lilv_plugin_get_port_by_index(plugin, index);
        Port& port = ports[index];
        PortFacts& portFacts = port.facts;
        portFacts.index = static_cast<int>(index);
        portFacts.symbol = nodeText(lilv_port_get_symbol(plugin, lilvPort));
        portFacts.name = takeText(lilv_port_get_name(plugin, lilvPort));
        port.input = lilv_port_is_a(plugin, lilvPort, inputClass);
        portFacts.direction = port.input ? "input" : "output";
        const auto has = [&](const Node& property) { return lilv_port_has_property(plugin, lilvPort, property); };
        // The first class that matches decides the kind. A port of none of these classes stays
        // "other" and unconnected if it is connectionOptional; otherwise the plug-in is refused.
        if (lilv_port_is_a(plugin, lilvPort, audioClass))
            port.kind = PortKind::audio;
        else if (lilv_port_is_a(plugin, lilvPort, controlClass))
            port.kind = PortKind::control;
        else if (lilv_port_is_a(plugin, lilvPort, atomClass))
            port.kind = PortKind::atom;
        else if (lilv_port_is_a(plugin, lilvPort, cvClass))
            port.kind = PortKind::cv;
        else if (!has(optional))
            throw Failure("LV2 plug-in " + inQuotes(pluginName()) + " has port " + inQuotes(portFacts.symbol) +
                          " of a type plughost cannot connect");
        // Indexed by PortKind, so the names must keep the enum's order.
        static const char* const kindNames[] = {"audio", "control", "atom", "cv", "other"};
        portFacts.kind = kindNames[static_cast<int>(port.kind)];
        port.sideChain = has(sideChain);
        port.integer = has(integer);
        port.toggled = has(toggled);
        port.enumeration = has(enumeration);
        port.logarithmic = has(logarithmic);
        for (const auto& [flag, name] : {std::pair{port.integer, "integer"},
                                         {port.toggled, "toggled"},
                                         {port.enumeration, "enumeration"},
                                         {port.logarithmic, "logarithmic"},
                                         {port.sideChain, "side-chain"}})
            if (flag) portFacts.properties.push_back(name);
        if (port.kind == PortKind::control) {
            LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
            lilv_port_get_range(plugin, lilvPort, &def, &min, &max);
            Node ownedDef(def), ownedMin(min), ownedMax(max);
            // The facts keep only the values the description gives; the others stay unset.
            if (min != nullptr) portFacts.minimum = lilv_node_as_float(min);
            if (max != nullptr) portFacts.maximum = lilv_node_as_float(max);
            if (def != nullptr) portFacts.defaultValue = lilv_node_as_float(def);
            port.minimum = portFacts.minimum.value_or(port.toggled ? 0.0f : 0.0f);
            // With no maximum given, a toggle gets 1, and any other port gets 1 or its minimum,
            // whichever is larger.
            port.maximum = portFacts.maximum.value_or(port.toggled ? 1.0f : std::max(port.minimum, 1.0f));
            // An empty, reversed or NaN range collapses to the minimum, and normalisedOf then
            // answers 0 for every figure.
            if (!(port.maximum > port.minimum)) port.maximum = port.minimum;
            // The default falls back to the minimum and is held within the range.
            port.defaultValue = std::clamp(portFacts.defaultValue.value_or(port.minimum), port.minimum, port.maximum);
            if (LilvScalePoints* points = lilv_port_get_scale_points(plugin, lilvPort)) {
                LILV_FOREACH(scale_points, i, points) {
                    const LilvScalePoint* point = lilv_scale_points_get(points, i);
                    portFacts.scalePoints.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                                                       nodeText(lilv_scale_point_get_label(point)));
                }
                lilv_scale_points_free(points);
                // Scale points are sorted by value, then by label, so the steps built from them
                // come out ascending.
                std::sort(portFacts.scalePoints.begin(), portFacts.scalePoints.end());
            }
            // Only an enumeration port is stepped. The scale points of other ports only give
            // labels to exact values in display.
            if (port.enumeration)
                for (const auto& point : portFacts.scalePoints) port.steps.push_back(point.first);
            LilvNodes* units = lilv_port_get_value(plugin, lilvPort, unit);
            if (units != nullptr && lilv_nodes_size(units) > 0) {
                // A unit of the vocabulary by its URI, one of the plug-in's
                // own by the symbol it gives.
                const LilvNode* unitNode = lilv_nodes_get_first(units);
                if (lilv_node_is_uri(unitNode)) portFacts.unit = unitSymbol(nodeText(unitNode));
                if (portFacts.unit.empty())
                    portFacts.unit = takeText(lilv_world_get(world.world, unitNode, unitSymbolKey, nullptr));
            }
            lilv_nodes_free(units);
            Node designated(lilv_port_get(plugin, lilvPort, designation));
            // The latency output is one flagged reportsLatency or designated latency. The enabled
            // input is the one designated enabled.
            const bool isLatency =
                !port.input &&
                (has(reportsLatency) || (designated.node != nullptr && lilv_node_equals(designated, latency)));
            const bool isEnabled = port.input && designated.node != nullptr && lilv_node_equals(designated, enabled);
            if (isLatency && latencyPort < 0) latencyPort = static_cast<int>(index);
            if (isEnabled && enabledPort < 0) enabledPort = static_cast<int>(index);
            // The enabled port starts at 1 so the plug-in runs unbypassed. It is not a parameter;
            // effSetBypass drives it.
            if (isEnabled) port.defaultValue = 1.0f;
            if (port.input && !isEnabled) parameters.push_back(static_cast<int>(index));
            controlValues[index] = port.defaultValue;
            controlWanted[index].store(port.defaultValue);
            (port.input ? controlInputs : controlOutputs).push_back(index);
        } else if (port.kind == PortKind::audio) {
            (port.input ? audioInputs : audioOutputs).push_back(static_cast<int>(index));
        } else if (port.kind == PortKind::cv) {
            // Zeroed buffers of kLongestBlock frames, connected in instantiate.
            cvBuffers[index].assign(kLongestBlock, 0.0f);
        } else if (port.kind == PortKind::atom) {
            uint32_t bytes = kAtomBufferBytes;
            Node wanted(lilv_port_get(plugin, lilvPort, minimumSize));
            if (wanted.node != nullptr && lilv_node_is_int(wanted))
                bytes = std::max<uint32_t>(bytes, static_cast<uint32_t>(std::max(0, lilv_node_as_int(wanted))));
            // Rounded to whole 8-byte words plus one: 65536 bytes give 8193 words.
            atomBuffers[index].assign(bytes / sizeof(uint64_t) + 1, 0);
            port.takesMidi = port.input && lilv_port_supports_event(plugin, lilvPort, midi);
            port.takesTime = port.input && lilv_port_supports_event(plugin, lilvPort, position);
            // Only the first MIDI input and the first time input are fed events.
            if (port.takesMidi && midiPort < 0) midiPort = static_cast<int>(index);
            if (port.takesTime && timePort < 0) timePort = static_cast<int>(index);
            atomPorts.push_back(index);
        }
    }
    if (latencyPort >= 0) facts.latencyPort = latencyPort;
    // One list of exact figures per parameter, in the same order as parameters.
    exactFigures.resize(parameters.size());
    // Copied after the loop so that facts.ports holds the finished values of every port.
    for (const auto& port : ports) facts.ports.push_back(port.facts);
}

void Bridge::readFacts() {
    // Takes the lilv list, frees it, and returns its texts sorted.
    const auto listOf = [&](LilvNodes* nodes) {
        std::vector<std::string> texts;
        LILV_FOREACH(nodes, i, nodes) texts.push_back(nodeText(lilv_nodes_get(nodes, i)));
        lilv_nodes_free(nodes);
        std::sort(texts.begin(), texts.end());
        return texts;
    };
    facts.requiredFeatures = listOf(lilv_plugin_get_required_features(plugin));
    facts.optionalFeatures = listOf(lilv_plugin_get_optional_features(plugin));
    facts.extensionData = listOf(lilv_plugin_get_extension_data(plugin));
    facts.hardRealTime = lilv_plugin_has_feature(plugin, world.uri(LV2_CORE__hardRTCapable));
    inPlaceBroken = lilv_plugin_has_feature(plugin, world.uri(LV2_CORE__inPlaceBroken));
    if (LilvUIs* uis = lilv_plugin_get_uis(plugin)) {
        LILV_FOREACH(uis, i, uis) {
            const LilvUI* ui = lilv_uis_get(uis, i);
            std::string types;
            LILV_FOREACH(nodes, t, lilv_ui_get_classes(ui))
            types += (types.empty() ? "" : ", ") + shortName(nodeText(lilv_nodes_get(lilv_ui_get_classes(ui), t)));
            facts.uis.push_back(nodeText(lilv_ui_get_uri(ui)) + " (" + types + ")");
        }
        lilv_uis_free(uis);
    }
    Node presetClass = world.uri(LV2_PRESETS__Preset), label = world.uri(LILV_NS_RDFS "label");
    if (LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass)) {
        LILV_FOREACH(nodes, i, presets) {
            const LilvNode* preset = lilv_nodes_get(presets, i);
            // The preset's resource is loaded so its label can be read. A preset without a label
            // is listed by its URI.
            loadResourceOnce(world.world, preset);
            std::string name = takeText(lilv_world_get(world.world, preset, label, nullptr));
            facts.presets.push_back(name.empty() ? nodeText(preset) : name);
            facts.presetUris.push_back(nodeText(preset));
            // presetNodes owns copies of the nodes. facts.presets, facts.presetUris and
            // presetNodes share one index, which effSetProgram and the program-name opcodes use.
            presetNodes.emplace_back(lilv_node_duplicate(preset));
        }
        lilv_nodes_free(presets);
    }
}

void Bridge::checkFeatures() {
    const std::string missing = missingFeature(plugin);
    // Any answer other than "" refuses the plug-in before an instance is made.
    if (!missing.empty())
        throw Failure("LV2 plug-in " + inQuotes(pluginName()) + " requires the feature " + missing +
                      ", which plughost does not offer");
}

// The log feature: one line on stderr per message, named for the plug-in.
int logLine(LV2_Log_Handle handle, LV2_URID, const char* format, va_list arguments) {
    char line[512];
    // Messages longer than 511 characters are cut. Newlines become spaces and trailing spaces are
    // dropped, so each message takes one line. The return value is vsnprintf's full length, not
    // the printed one.
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    std::string text = line;
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    std::fprintf(stderr, "plughost: %s says: %s\n", static_cast<Bridge*>(handle)->facts.name.c_str(), text.c_str());
    return length;
}

int logFormatted(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The printf form passes its arguments to logLine as a va_list.
    const int length = logLine(handle, type, format, arguments);
    va_end(arguments);
    return length;
}

void Bridge::buildFeatures() {
    // Each feature's handle is this bridge. The capture-free lambdas convert to the plain function
    // pointers that the LV2 records hold.
    mapFeatureData.handle = this;
    mapFeatureData.map = [](LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<Bridge*>(handle)->urids.map(uri);
    };
    unmapFeatureData.handle = this;
    unmapFeatureData.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID id) {
        return static_cast<Bridge*>(handle)->urids.unmap(id);
    };
    logFeatureData.handle = this;
    logFeatureData.vprintf = logLine;
    logFeatureData.printf = logFormatted;
    scheduleData.handle = this;
    scheduleData.schedule_work = [](LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
        auto* bridge = static_cast<Bridge*>(handle);
        // A job that would overflow the 64 KiB queue is refused with no-space. Queued jobs run in
        // afterRun, after the plug-in's run.
        if (bridge->workBytes + sizeof(uint32_t) + size > bridge->workQueue.size()) return LV2_WORKER_ERR_NO_SPACE;
        std::memcpy(bridge->workQueue.data() + bridge->workBytes, &size, sizeof size);
        std::memcpy(bridge->workQueue.data() + bridge->workBytes + sizeof size, data, size);
        bridge->workBytes += sizeof size + size;
        return LV2_WORKER_SUCCESS;
    };
    // Both queues are sized once, before any instance exists, so queueing a job never reallocates.
    workQueue.assign(kWorkerBytes, 0);
    responseQueue.assign(kWorkerBytes, 0);

    const LV2_URID floatType = urids.map(LV2_ATOM__Float), intType = urids.map(LV2_ATOM__Int);
    const auto option = [&](const char* key, LV2_URID type, const void* value) {
        // Every option records sizeof(int32_t) as its size, and a float has the same size. Each
        // value points at a member, so setting optionRate or maxBlock before instantiating changes
        // what the plug-in reads.
        options.push_back({LV2_OPTIONS_INSTANCE, 0, urids.map(key), sizeof(int32_t), type, value});
    };
    option(LV2_PARAMETERS__sampleRate, floatType, &optionRate);
    option(LV2_BUF_SIZE__minBlockLength, intType, &minBlock);
    option(LV2_BUF_SIZE__maxBlockLength, intType, &maxBlock);
    option(LV2_BUF_SIZE_PREFIX "nominalBlockLength", intType, &nominalBlock);
    option(LV2_BUF_SIZE__sequenceSize, intType, &sequenceSize);
    // A zeroed record ends the option list.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    // boundedBlockLength carries no data. It tells the plug-in it gets at most maxBlock frames per
    // run, a limit that run keeps by splitting blocks.
    featureRecords = {{LV2_URID__map, &mapFeatureData},       {LV2_URID__unmap, &unmapFeatureData},
                      {LV2_OPTIONS__options, options.data()}, {LV2_BUF_SIZE__boundedBlockLength, nullptr},
                      {LV2_LOG__log, &logFeatureData},        {LV2_WORKER__schedule, &scheduleData}};
    for (const auto& feature : featureRecords) features.push_back(&feature);
    // The list of features ends with a null pointer.
    features.push_back(nullptr);

    pendingMidi.resize(kMostPendingEvents);
    midiEvent = urids.map(LV2_MIDI__MidiEvent);
    atomSequence = urids.map(LV2_ATOM__Sequence);
    atomChunk = urids.map(LV2_ATOM__Chunk);
    timePosition = urids.map(LV2_TIME__Position);
    timeFrame = urids.map(LV2_TIME__frame);
    timeSpeed = urids.map(LV2_TIME__speed);
    timeBar = urids.map(LV2_TIME__bar);
    timeBarBeat = urids.map(LV2_TIME__barBeat);
    timeBeat = urids.map(LV2_TIME__beat);
    timeBeatUnit = urids.map(LV2_TIME__beatUnit);
    timeBeatsPerBar = urids.map(LV2_TIME__beatsPerBar);
    timeBeatsPerMinute = urids.map(LV2_TIME__beatsPerMinute);
    atomFloat = floatType;
    atomInt = intType;
    atomLong = urids.map(LV2_ATOM__Long);
    atomDouble = urids.map(LV2_ATOM__Double);
    // The forge writes atoms using URIDs from this bridge's own map.
    lv2_atom_forge_init(&forge, &mapFeatureData);
}

// May be called again. An existing instance is deactivated and freed first, and the ports are
// connected anew to the same buffers, which keep their values.
void Bridge::instantiate(float rate) {
    const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
    if (instance != nullptr) {
        if (active) lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        instance = nullptr;
        active = false;
    }
    // The options feature reads optionRate while the plug-in instantiates, so the rate is set
    // before that.
    optionRate = rate;
    const std::string binary = filePath(lilv_plugin_get_library_uri(plugin));
    std::error_code error;
    // Checked first, so the error can name a missing binary instead of only saying instantiation
    // failed.
    if (binary.empty() || !fs::exists(binary, error))
        throw Failure("LV2 plug-in " + inQuotes(pluginName()) + ": its binary " + inQuotes(binary) + " does not exist");
    instance = lilv_plugin_instantiate(plugin, rate, features.data());
    if (instance == nullptr)
        throw Failure("LV2 plug-in " + inQuotes(pluginName()) + " did not instantiate at " + figureText(rate) + " Hz");
    instanceRate = rate;
    // The state the plug-in's description gives it, restored as it starts,
    // for plug-ins that ask for it.
    if (lilv_plugin_has_feature(plugin, world.uri(LV2_STATE__loadDefaultState)))
        if (LilvState* state = lilv_state_new_from_world(world.world, &mapFeatureData, lilv_plugin_get_uri(plugin))) {
            // Again at another rate, the port values set since stay.
            portsFromState = !instantiated;
            // setPortFromState writes the state's port values into controlWanted, and the next run
            // copies them into the ports.
            lilv_state_restore(state, instance, &setPortFromState, this, 0, features.data());
            portsFromState = true;
            lilv_state_free(state);
        }
    instantiated = true;
    const auto* interface =
        static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
    // A worker interface without a work function is ignored.
    worker = interface != nullptr && interface->work != nullptr ? interface : nullptr;
    // Audio ports are not connected here; runPart connects them to each block's buffers.
    for (std::size_t index = 0; index < ports.size(); ++index) {
        const Port& port = ports[index];
        void* buffer = nullptr;
        if (port.kind == PortKind::control)
            buffer = &controlValues[index];
        else if (port.kind == PortKind::cv)
            buffer = cvBuffers[index].data();
        else if (port.kind == PortKind::atom)
            buffer = atomBuffers[index].data();
        if (buffer != nullptr) lilv_instance_connect_port(instance, static_cast<uint32_t>(index), buffer);
    }
    // Scratch buffers are made anew for each instance, each holding the longest block.
    scratchInputs.assign(audioInputs.size(), std::vector<float>(kLongestBlock, 0.0f));
    scratchOutputs.assign(audioOutputs.size(), std::vector<float>(kLongestBlock, 0.0f));
}

// ---------------------------------------------------------------------------
// Parameters: a port's figure on 0..1 as its range and properties say.

float Bridge::figureOf(int parameter, float normalised) const {
    // Maps 0..1 to a port figure; a non-finite input counts as 0. On a logarithmic 20..20000 port,
    // 0.5 gives 20 * 1000^0.5, about 632.5. On a three-step enumeration, 0.4 times 2 is 0.8, which
    // rounds to step 1.
    const Port& port = ports[static_cast<std::size_t>(parameters[static_cast<std::size_t>(parameter)])];
    const float v = std::isfinite(normalised) ? std::clamp(normalised, 0.0f, 1.0f) : 0.0f;
    // Figures recorded by exactNormalised win over the mapping.
    for (const auto& [given, exact] : exactFigures[static_cast<std::size_t>(parameter)])
        if (given == v) return exact;
    // A toggle flips at 0.5.
    if (port.toggled) return v >= 0.5f ? port.maximum : port.minimum;
    if (!port.steps.empty()) {
        const auto step = static_cast<std::size_t>(std::lround(v * static_cast<float>(port.steps.size() - 1)));
        return port.steps[std::min(step, port.steps.size() - 1)];
    }
    // Logarithmic mapping needs a positive minimum; otherwise the mapping is linear.
    float figure = port.logarithmic && port.minimum > 0.0f ? port.minimum * std::pow(port.maximum / port.minimum, v)
                                                           : port.minimum + v * (port.maximum - port.minimum);
    if (port.integer) figure = std::round(figure);
    return std::clamp(figure, port.minimum, port.maximum);
}

// The inverse of figureOf. A toggle gives 1 for any figure above its minimum. A stepped port gives
// the nearest step's index over the step count minus 1, and a tie goes to the lower step. With
// steps {0, 5, 10}, the figure 6 is nearest to step 1 and gives 0.5.
float Bridge::normalisedOf(int parameter, float figure) const {
    const Port& port = ports[static_cast<std::size_t>(parameters[static_cast<std::size_t>(parameter)])];
    if (!std::isfinite(figure) || !(port.maximum > port.minimum)) return 0.0f;
    if (port.toggled) return figure > port.minimum ? 1.0f : 0.0f;
    if (!port.steps.empty()) {
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < port.steps.size(); ++i)
            if (std::fabs(port.steps[i] - figure) < std::fabs(port.steps[nearest] - figure)) nearest = i;
        // A port with only one step gives 0.
        return port.steps.size() < 2 ? 0.0f : static_cast<float>(nearest) / static_cast<float>(port.steps.size() - 1);
    }
    const float clamped = std::clamp(figure, port.minimum, port.maximum);
    if (port.logarithmic && port.minimum > 0.0f)
        return static_cast<float>(std::log(clamped / port.minimum) / std::log(port.maximum / port.minimum));
    return (clamped - port.minimum) / (port.maximum - port.minimum);
}

// Shows the value the host last set, which the plug-in reads on its next run. A scale point whose
// value matches exactly gives its label, a toggle shows on or off, and anything else shows as a
// number.
std::string Bridge::display(int parameter) const {
    const auto index = static_cast<std::size_t>(parameters[static_cast<std::size_t>(parameter)]);
    const Port& port = ports[index];
    const float figure = controlWanted[index].load(std::memory_order_relaxed);
    for (const auto& [value, label] : port.facts.scalePoints)
        if (value == figure) return label;
    if (port.toggled) return figure > port.minimum ? "on" : "off";
    return figureText(figure);
}

// A port value a preset or default state holds, as the port's figure.
void Bridge::setPortFromState(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type) {
    auto* bridge = static_cast<Bridge*>(user);
    // This is off while a second instance restores its default state, so the values set since the
    // first instance are kept.
    if (!bridge->portsFromState) return;
    float figure = 0.0f;
    if (type == bridge->atomFloat && size == sizeof(float))
        std::memcpy(&figure, value, sizeof figure);
    else if (type == bridge->atomDouble && size == sizeof(double)) {
        double d = 0.0;
        std::memcpy(&d, value, sizeof d);
        figure = static_cast<float>(d);
    } else if (type == bridge->atomInt && size == sizeof(int32_t)) {
        int32_t i = 0;
        std::memcpy(&i, value, sizeof i);
        figure = static_cast<float>(i);
    } else
        return;
    for (std::size_t port = 0; port < bridge->ports.size(); ++port)
        if (bridge->ports[port].kind == PortKind::control && bridge->ports[port].input &&
            bridge->ports[port].facts.symbol == symbol)
            bridge->controlWanted[port].store(figure);
}

void Bridge::applyPreset(int index) {
    // An index out of range, or a preset lilv cannot load, leaves currentPreset unchanged.
    if (index < 0 || static_cast<std::size_t>(index) >= presetNodes.size()) return;
    const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
    LilvState* state =
        lilv_state_new_from_world(world.world, &mapFeatureData, presetNodes[static_cast<std::size_t>(index)]);
    if (state == nullptr) return;
    // Port values only: a host may select a program while another thread
    // runs the plug-in, and LV2 allows no state restore during run.
    lilv_state_restore(state, nullptr, &setPortFromState, this, 0, features.data());
    lilv_state_free(state);
    currentPreset = index;
}

// ---------------------------------------------------------------------------
// The record's calls.

VstIntPtr Bridge::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Every per-parameter opcode checks validParameter before it indexes; an unknown opcode
    // answers 0.
    const bool validParameter = index >= 0 && static_cast<std::size_t>(index) < parameters.size();
    // text writes the answer into the host's buffer, cut to the given size, and reports 1.
    const auto text = [&](const std::string& answer, std::size_t size) {
        copyText(ptr, answer, size);
        return 1;
    };
    switch (opcode) {
        case effOpen:
            return 0;
        case effClose:
            // effClose only deactivates; the destructor frees the instance.
            if (active) lilv_instance_deactivate(instance);
            active = false;
            return 0;
        case effSetSampleRate:
            if (std::isfinite(opt) && opt > 0.0f) sampleRate = opt;
            return 0;
        case effSetBlockSize:
            // Capped at 1 << 20 (1048576) frames. The value only matters when activation compares
            // it with maxBlock.
            if (value > 0) blockSize = static_cast<int32_t>(std::min<VstIntPtr>(value, 1 << 20));
            return 0;
        case effMainsChanged:
            if (value != 0 && !active) {
                // A new instance is made only when the rate changed or the block outgrew maxBlock.
                // If the host sets 48000 Hz and 512 frames, 48000 differs from the first 44100, so
                // maxBlock becomes max(8192, 512) = 8192, nominalBlock 512, and the new instance
                // runs at 48000.
                if (sampleRate != instanceRate || blockSize > maxBlock) {
                    maxBlock = std::max<int32_t>(kLongestBlock, blockSize);
                    nominalBlock = blockSize;
                    instantiate(sampleRate);
                }
                lilv_instance_activate(instance);
                active = true;
                positionDue = true;
                // A plug-in with a latency port is run for no frames once, as
                // hosts do, so that its delay is known before the first block.
                if (latencyPort >= 0) {
                    // The zero-frame run needs buffer pointers for the audio ports, so the scratch
                    // buffers stand in for the host's.
                    std::vector<float*> none(std::max(audioInputs.size(), audioOutputs.size()) + 1, nullptr);
                    for (std::size_t i = 0; i < audioInputs.size(); ++i) none[i] = scratchInputs[i].data();
                    std::vector<float*> outs(audioOutputs.size() + 1, nullptr);
                    for (std::size_t o = 0; o < audioOutputs.size(); ++o) outs[o] = scratchOutputs[o].data();
                    runPart(none.data(), outs.data(), 0, 0, true);
                    // Set again because the empty run used up the first position event.
                    positionDue = true;
                }
            } else if (value == 0 && active) {
                lilv_instance_deactivate(instance);
                active = false;
            }
            return 0;
        case effGetParamName:
            return validParameter
                       ? text(ports[static_cast<std::size_t>(parameters[static_cast<std::size_t>(index)])].facts.name,
                              64)
                       : 0;
        case effGetParamLabel:
            return validParameter
                       ? text(ports[static_cast<std::size_t>(parameters[static_cast<std::size_t>(index)])].facts.unit,
                              64)
                       : 0;
        case effGetParamDisplay:
            return validParameter ? text(display(index), 64) : 0;
        case effCanBeAutomated:
            return validParameter ? 1 : 0;
        case effGetProgram:
            return currentPreset;
        case effSetProgram:
            applyPreset(static_cast<int>(value));
            return 0;
        case effGetProgramName:
            // With no presets, the name is empty.
            return text(presetNodes.empty() ? "" : facts.presets[static_cast<std::size_t>(currentPreset)], 64);
        case effGetProgramNameIndexed:
            if (index < 0 || static_cast<std::size_t>(index) >= facts.presets.size()) return 0;
            return text(facts.presets[static_cast<std::size_t>(index)], 64);
        case effGetEffectName:
        case effGetProductString:
            return text(facts.name, 64);
        case effGetVendorString:
            return text(facts.maintainer, 64);
        case effGetVendorVersion:
            return effect.version;
        case effGetPlugCategory:
            // Only plug-ins whose class label reads Instrument were flagged as synths in the
            // constructor.
            return (effect.flags & effFlagsIsSynth) != 0 ? kPlugCategSynth : kPlugCategEffect;
        case effGetVstVersion:
            return 2400;
        case effGetInputProperties:
        case effGetOutputProperties: {
            const auto& list = opcode == effGetInputProperties ? audioInputs : audioOutputs;
            if (ptr == nullptr || index < 0 || static_cast<std::size_t>(index) >= list.size()) return 0;
            const Port& port = ports[static_cast<std::size_t>(list[static_cast<std::size_t>(index)])];
            auto* pin = static_cast<VstPinProperties*>(ptr);
            // The pin record is zeroed, then filled: the label is the port name, marked for
            // side-chain inputs, and the short label is the symbol.
            std::memset(pin, 0, sizeof *pin);
            copyText(pin->label, port.facts.name + (port.sideChain ? " (side-chain)" : ""), sizeof pin->label);
            copyText(pin->shortLabel, port.facts.symbol, sizeof pin->shortLabel);
            pin->flags = kVstPinIsActive;
            return 1;
        }
        case effEditGetRect:
            // Before effEditOpen there is no UI, so no size is given.
            if (ptr == nullptr || !ui || ui->width() <= 0) return 0;
            // ERect holds top, left, bottom and right, and the UI size is cut to 16 bits. The
            // address handed out is uiRect's, which lives as long as the bridge.
            uiRect = {0, 0, static_cast<int16_t>(ui->height()), static_cast<int16_t>(ui->width())};
            *static_cast<ERect**>(ptr) = &uiRect;
            return 1;
        case effEditOpen:
            // Only one UI is open at a time, and only for plug-ins the constructor flagged with an
            // editor.
            if (ui || (effect.flags & effFlagsHasEditor) == 0) return 0;
            try {
                openUi(reinterpret_cast<uintptr_t>(ptr));
            } catch (const Failure& failure) {
                // A UI that fails to open is reported on stderr and answered with 0; the plug-in
                // itself stays usable.
                std::fprintf(stderr, "plughost: %s: %s\n", facts.name.c_str(), failure.what());
                return 0;
            }
            return 1;
        case effEditIdle:
            if (!ui) return 0;
            // Values that changed since the last idle are sent to the UI before it idles.
            updateUi();
            ui->idle();
            return 1;
        case effEditClose: {
            const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
            ui.reset();
            return 1;
        }
        case effSetBypass:
            if (enabledPort < 0) return 0;
            // Bypass on sets the enabled port to 0, bypass off sets it to 1; without that port the
            // answer is 0.
            controlWanted[static_cast<std::size_t>(enabledPort)].store(value != 0 ? 0.0f : 1.0f);
            return 1;
        case effCanDo: {
            if (ptr == nullptr) return 0;
            const std::string asked = static_cast<const char*>(ptr);
            // The answers are 1 for yes, -1 for no, and 0 for a question not known here.
            if (asked == "receiveVstMidiEvent" || asked == "receiveVstEvents") return midiPort >= 0 ? 1 : -1;
            if (asked == "receiveVstTimeInfo") return timePort >= 0 ? 1 : -1;
            if (asked == "bypass") return enabledPort >= 0 ? 1 : -1;
            return 0;
        }
        case effProcessEvents: {
            const auto* events = static_cast<const VstEvents*>(ptr);
            if (events == nullptr || midiPort < 0) return 0;
            // Events past the queue's room are dropped until the next run empties it; events that
            // are not MIDI are skipped.
            for (VstInt32 i = 0; i < events->numEvents && pendingCount < pendingMidi.size(); ++i) {
                const VstEvent* event = events->events[i];
                if (event == nullptr || event->type != kVstMidiType) continue;
                const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
                const auto status = static_cast<uint8_t>(midi->midiData[0]);
                const uint8_t kind = status & 0xF0;
                // The length comes from the status byte: program change (0xC0) and channel
                // pressure (0xD0) carry one data byte, system messages are taken as one byte, and
                // all others as three.
                const uint8_t size = kind == 0xC0 || kind == 0xD0 ? 2 : status >= 0xF0 ? 1 : 3;
                PendingMidi& pending = pendingMidi[pendingCount++];
                // A negative offset starts the block.
                pending.frame = std::max(0, midi->deltaFrames);
                pending.size = size;
                std::memcpy(pending.bytes, midi->midiData, 3);
            }
            return 1;
        }
        default:
            return 0;
    }
}

// Connects the UI's writes and touches to the bridge. A write sets the port's wanted value and
// reports it to the host as automation with its normalised value. A touch maps to begin or end
// edit, for parameters only.
void Bridge::openUi(uintptr_t parent) {
    UiHost::Ports uiPorts;
    uiPorts.write = [this](uint32_t port, float value) {
        if (port >= ports.size() || ports[port].kind != PortKind::control || !ports[port].input) return;
        controlWanted[port].store(value, std::memory_order_relaxed);
        // Recorded as shown so that updateUi does not send the UI back its own value.
        uiShown[port] = value;
        const int parameter = parameterOfPort(port);
        if (parameter >= 0 && host != nullptr)
            host(&effect, audioMasterAutomate, parameter, 0, nullptr, normalisedOf(parameter, value));
    };
    uiPorts.touch = [this](uint32_t port, bool begin) {
        const int parameter = parameterOfPort(port);
        if (parameter >= 0 && host != nullptr)
            host(&effect, begin ? audioMasterBeginEdit : audioMasterEndEdit, parameter, 0, nullptr, 0.0f);
    };
    const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
    ui = std::make_unique<UiHost>(world.world, plugin, parent, &mapFeatureData, &unmapFeatureData, uiPorts);
    // NaN marks every port as not yet told, so the first updateUi sends them all.
    uiShown.assign(ports.size(), std::numeric_limits<float>::quiet_NaN());
    updateUi();
}

// Tells the UI every control value it has not been told yet.
void Bridge::updateUi() {
    for (std::size_t port = 0; port < ports.size(); ++port) {
        if (ports[port].kind != PortKind::control) continue;
        // An output holds a value only once the plug-in has run.
        if (!ports[port].input && !outputsWritten.load(std::memory_order_acquire)) continue;
        const float value = controlWanted[port].load(std::memory_order_relaxed);
        // Compared byte by byte because NaN never equals itself with ==.
        if (std::memcmp(&value, &uiShown[port], sizeof value) == 0) continue;
        uiShown[port] = value;
        ui->portEvent(static_cast<uint32_t>(port), value);
    }
}

// Prepares each atom port for the next run. An output gets its capacity as an empty chunk. An
// input gets a fresh sequence holding a time position when one is due, followed by the queued
// MIDI. The MIDI queue is emptied afterwards.
void Bridge::writeEvents(int frames) {
    for (const std::size_t index : atomPorts) {
        const Port& port = ports[index];
        auto* atom = reinterpret_cast<LV2_Atom*>(atomBuffers[index].data());
        // The capacity leaves out the atom header: 8193 words are 65544 bytes, which leaves 65536.
        const auto capacity = static_cast<uint32_t>(atomBuffers[index].size() * sizeof(uint64_t) - sizeof(LV2_Atom));
        if (!port.input) {
            // An output sequence is told the room it has.
            atom->type = atomChunk;
            atom->size = capacity;
            continue;
        }
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(atom), capacity + sizeof(LV2_Atom));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head(&forge, &sequence, 0);
        if (static_cast<int>(index) == timePort && host != nullptr) {
            // The host is asked for tempo, position, bars and signature. A null answer sends no
            // position and leaves positionDue set.
            const auto* time = reinterpret_cast<const VstTimeInfo*>(
                host(&effect, audioMasterGetTime, 0,
                     kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid, nullptr, 0.0f));
            if (time != nullptr) {
                const bool playing = (time->flags & kVstTransportPlaying) != 0;
                // Where the host marks a field invalid, 120 BPM and 4/4 stand in.
                const double tempo = (time->flags & kVstTempoValid) != 0 ? time->tempo : 120.0;
                const bool signature = (time->flags & kVstTimeSigValid) != 0;
                const int numerator = signature ? time->timeSigNumerator : 4;
                const int denominator = signature ? time->timeSigDenominator : 4;
                // Hosts send a position when the transport or tempo changes
                // or jumps, not every block.
                const bool changed = positionDue || !lastTime.valid || tempo != lastTime.tempo ||
                                     numerator != lastTime.numerator || denominator != lastTime.denominator ||
                                     playing != lastTime.playing || time->samplePos != lastTime.expectedSample;
                if (changed && numerator > 0 && denominator > 0) {
                    const double ppq = (time->flags & kVstPpqPosValid) != 0 ? time->ppqPos : 0.0;
                    // ppqPos counts quarter notes, and a beat is a 1/denominator note. In 6/8, ppq
                    // 3 gives beat 3 * 8 / 4 = 6.
                    const double beat = ppq * denominator / 4.0;
                    const double beatsPerBar = numerator;
                    const double barStart = (time->flags & kVstBarsValid) != 0
                                                ? time->barStartPos * denominator / 4.0
                                                : std::floor(beat / beatsPerBar) * beatsPerBar;
                    lv2_atom_forge_frame_time(&forge, 0);
                    LV2_Atom_Forge_Frame object;
                    lv2_atom_forge_object(&forge, &object, 0, timePosition);
                    lv2_atom_forge_key(&forge, timeFrame);
                    lv2_atom_forge_long(&forge, static_cast<int64_t>(time->samplePos));
                    lv2_atom_forge_key(&forge, timeSpeed);
                    lv2_atom_forge_float(&forge, playing ? 1.0f : 0.0f);
                    lv2_atom_forge_key(&forge, timeBar);
                    lv2_atom_forge_long(&forge, static_cast<int64_t>(std::llround(barStart / beatsPerBar)));
                    lv2_atom_forge_key(&forge, timeBarBeat);
                    lv2_atom_forge_float(&forge, static_cast<float>(beat - barStart));
                    lv2_atom_forge_key(&forge, timeBeat);
                    lv2_atom_forge_double(&forge, beat);
                    lv2_atom_forge_key(&forge, timeBeatUnit);
                    lv2_atom_forge_int(&forge, denominator);
                    lv2_atom_forge_key(&forge, timeBeatsPerBar);
                    lv2_atom_forge_float(&forge, static_cast<float>(beatsPerBar));
                    lv2_atom_forge_key(&forge, timeBeatsPerMinute);
                    lv2_atom_forge_float(&forge, static_cast<float>(tempo));
                    lv2_atom_forge_pop(&forge, &object);
                }
                // expectedSample only moves forward while the transport plays.
                lastTime = {true, tempo, numerator, denominator, playing, time->samplePos + (playing ? frames : 0)};
                positionDue = false;
            }
        }
        if (static_cast<int>(index) == midiPort) {
            // Events in time order; the few a block holds are sorted in place.
            for (std::size_t i = 1; i < pendingCount; ++i)
                for (std::size_t j = i; j > 0 && pendingMidi[j - 1].frame > pendingMidi[j].frame; --j)
                    std::swap(pendingMidi[j - 1], pendingMidi[j]);
            for (std::size_t i = 0; i < pendingCount; ++i) {
                const PendingMidi& event = pendingMidi[i];
                // An event past the block lands on its last frame; in a zero-frame run, on frame
                // 0.
                lv2_atom_forge_frame_time(&forge, std::min(event.frame, std::max(0, frames - 1)));
                lv2_atom_forge_atom(&forge, event.size, midiEvent);
                lv2_atom_forge_write(&forge, event.bytes, event.size);
            }
        }
        lv2_atom_forge_pop(&forge, &sequence);
    }
    // Queued MIDI goes into one run only. When run splits a block into parts, all of it goes with
    // the first part.
    pendingCount = 0;
}

// Runs after each plug-in run. It copies output control values into controlWanted so a UI thread
// reads atomics, marks outputs as written, runs queued worker jobs and their responses on this
// thread, and passes latency changes to the host.
void Bridge::afterRun() {
    // Output values as a UI on another thread may read them.
    for (const std::size_t index : controlOutputs)
        controlWanted[index].store(controlValues[index], std::memory_order_relaxed);
    outputsWritten.store(true, std::memory_order_release);
    if (worker != nullptr && workBytes > 0) {
        std::size_t at = 0;
        while (at < workBytes) {
            uint32_t size = 0;
            std::memcpy(&size, workQueue.data() + at, sizeof size);
            // The respond callback appends to responseQueue in the same size-prefixed layout.
            // Responses are delivered only after every job has run.
            worker->work(
                lilv_instance_get_handle(instance),
                [](LV2_Worker_Respond_Handle handle, uint32_t bytes, const void* data) {
                    auto* bridge = static_cast<Bridge*>(handle);
                    if (bridge->responseBytes + sizeof bytes + bytes > bridge->responseQueue.size())
                        return LV2_WORKER_ERR_NO_SPACE;
                    std::memcpy(bridge->responseQueue.data() + bridge->responseBytes, &bytes, sizeof bytes);
                    std::memcpy(bridge->responseQueue.data() + bridge->responseBytes + sizeof bytes, data, bytes);
                    bridge->responseBytes += sizeof bytes + bytes;
                    return LV2_WORKER_SUCCESS;
                },
                this, size, workQueue.data() + at + sizeof size);
            at += sizeof size + size;
        }
        workBytes = 0;
        for (std::size_t r = 0; r < responseBytes;) {
            uint32_t size = 0;
            std::memcpy(&size, responseQueue.data() + r, sizeof size);
            if (worker->work_response != nullptr)
                worker->work_response(lilv_instance_get_handle(instance), size, responseQueue.data() + r + sizeof size);
            r += sizeof size + size;
        }
        responseBytes = 0;
        // end_run is called only in a run that had work to do.
        if (worker->end_run != nullptr) worker->end_run(lilv_instance_get_handle(instance));
    }
    if (latencyPort >= 0) {
        const float reported = controlValues[static_cast<std::size_t>(latencyPort)];
        // A non-finite, negative or huge (1e9 or more) report counts as 0 frames; 12.6 rounds to
        // 13.
        const auto delay = std::isfinite(reported) && reported >= 0.0f && reported < 1e9f
                               ? static_cast<VstInt32>(std::lround(reported))
                               : 0;
        // The host hears of a change through audioMasterIOChanged, and only when the rounded delay
        // moved.
        if (delay != effect.initialDelay) {
            effect.initialDelay = delay;
            if (host != nullptr) host(&effect, audioMasterIOChanged, 0, 0, nullptr, 0.0f);
        }
    }
}

// Runs frames starting at offset in each host buffer. It connects the audio ports at that offset
// (or to copies), copies in the wanted control values, writes events, runs the plug-in, and for
// the accumulating call adds the scratch outputs into the host's buffers.
void Bridge::runPart(float** inputs, float** outputs, int offset, int frames, bool replacing) {
    for (std::size_t i = 0; i < audioInputs.size(); ++i) {
        float* source = inputs[i] + offset;
        // In place unless the plug-in says it cannot; then from a copy.
        if (inPlaceBroken) {
            std::copy(source, source + frames, scratchInputs[i].data());
            source = scratchInputs[i].data();
        }
        lilv_instance_connect_port(instance, static_cast<uint32_t>(audioInputs[i]), source);
    }
    for (std::size_t o = 0; o < audioOutputs.size(); ++o)
        lilv_instance_connect_port(instance, static_cast<uint32_t>(audioOutputs[o]),
                                   replacing ? outputs[o] + offset : scratchOutputs[o].data());
    for (const std::size_t index : controlInputs)
        controlValues[index] = controlWanted[index].load(std::memory_order_relaxed);
    writeEvents(frames);
    lilv_instance_run(instance, static_cast<uint32_t>(frames));
    if (!replacing)
        for (std::size_t o = 0; o < audioOutputs.size(); ++o)
            for (int f = 0; f < frames; ++f) outputs[o][offset + f] += scratchOutputs[o][static_cast<std::size_t>(f)];
    afterRun();
}

void Bridge::run(float** inputs, float** outputs, int frames, bool replacing) {
    // A missing instance or a negative frame count does nothing.
    if (instance == nullptr || frames < 0) return;
    if (frames == 0) {
        // A zero-frame call still runs the plug-in once, with no frames.
        runPart(inputs, outputs, 0, 0, replacing);
        return;
    }
    // Never more than the plug-in was told it may get in one run.
    const int longest = std::min<int>(maxBlock, kLongestBlock);
    // 20000 frames with maxBlock 8192 run as 8192, 8192 and 3616.
    for (int offset = 0; offset < frames; offset += longest)
        runPart(inputs, outputs, offset, std::min(longest, frames - offset), replacing);
}

VstIntPtr Bridge::dispatchThunk(AEffect* e, VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Each thunk gets the Bridge back from effect->object.
    return of(e)->dispatch(op, index, value, ptr, opt);
}
void Bridge::processThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    of(e)->run(inputs, outputs, frames, false);
}
void Bridge::replacingThunk(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
    of(e)->run(inputs, outputs, frames, true);
}
void Bridge::setParameterThunk(AEffect* e, VstInt32 index, float value) {
    Bridge* bridge = of(e);
    if (index < 0 || static_cast<std::size_t>(index) >= bridge->parameters.size()) return;
    // The 0..1 value becomes the port figure at once, and getParameter maps the stored figure
    // back. On an integer 0..10 port, 0.33 stores 3 and reads back 0.3.
    bridge->controlWanted[static_cast<std::size_t>(bridge->parameters[static_cast<std::size_t>(index)])].store(
        bridge->figureOf(index, value), std::memory_order_relaxed);
}
float Bridge::getParameterThunk(AEffect* e, VstInt32 index) {
    const Bridge* bridge = of(e);
    if (index < 0 || static_cast<std::size_t>(index) >= bridge->parameters.size()) return 0.0f;
    const auto port = static_cast<std::size_t>(bridge->parameters[static_cast<std::size_t>(index)]);
    return bridge->normalisedOf(index, bridge->controlWanted[port].load(std::memory_order_relaxed));
}

// Every bridge alive, so that factsOf can tell our records from others.
std::mutex liveMutex;
std::vector<const Bridge*> live;

}  // namespace

std::optional<Target> findTarget(const std::string& text) {
    std::error_code error;
    const fs::path path(text);
    if (fs::is_directory(path, error))
        return fs::exists(path / "manifest.ttl", error) ? std::optional<Target>(Target{text, "", "", ""})
                                                        : std::nullopt;
    if (fs::is_regular_file(path, error)) {
        const fs::path folder = fs::absolute(path, error).parent_path();
        if (!fs::exists(folder / "manifest.ttl", error)) return std::nullopt;
        // A file counts when its folder holds a manifest.ttl. A file that is not .ttl (the
        // extension is lowercased first) and a .ttl other than manifest.ttl each go to their own
        // field of the Target. The manifest itself gives only the folder.
        if (lowercase(path.extension().string()) != ".ttl") return Target{folder.string(), text, "", ""};
        return Target{folder.string(), "", "", path.filename() == "manifest.ttl" ? "" : text};
    }
    // Text that names nothing on disk is taken as a plug-in URI when it looks like one.
    if (!fs::exists(path, error) && looksLikeUri(text)) return Target{"", "", text, ""};
    return std::nullopt;
}

AEffect* openPlugin(const Target& target, audioMasterCallback host) {
    auto* bridge = new Bridge(target, host);  // closePlugin deletes it
    std::lock_guard<std::mutex> lock(liveMutex);
    // Registered so that the lookups below accept only records made here.
    live.push_back(bridge);
    return &bridge->effect;
}

void closePlugin(AEffect* effect) {
    std::lock_guard<std::mutex> lock(liveMutex);
    // A record not made here, or one already closed, is ignored.
    for (auto it = live.begin(); it != live.end(); ++it)
        if (&(*it)->effect == effect) {
            // Deleted while liveMutex is held, so no lookup can reach a bridge that is being
            // destroyed.
            delete *it;
            live.erase(it);
            return;
        }
}

const PluginFacts* factsOf(const AEffect* effect) {
    if (effect == nullptr) return nullptr;
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const Bridge* bridge : live)
        if (&bridge->effect == effect) return &bridge->facts;
    return nullptr;
}

std::string parameterSymbol(const AEffect* effect, int index) {
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const Bridge* bridge : live)
        if (&bridge->effect == effect) return bridge->symbolOf(index);
    return "";
}

bool setPortFigure(AEffect* effect, uint32_t port, float figure) {
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const Bridge* bridge : live)
        if (&bridge->effect == effect) return const_cast<Bridge*>(bridge)->setFigure(port, figure);
    return false;
}

float latencyValue(const AEffect* effect) {
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const Bridge* bridge : live)
        if (&bridge->effect == effect) return bridge->latencyReported();
    return std::numeric_limits<float>::quiet_NaN();
}

std::optional<FigureRange> parameterRange(const AEffect* effect, int index) {
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const Bridge* bridge : live)
        if (&bridge->effect == effect && index >= 0 && static_cast<std::size_t>(index) < bridge->parameterCount())
            return bridge->rangeOf(index);
    return std::nullopt;
}

// Records the figure, so a later setParameter with the returned value sets it exactly. An unknown
// record or index gives 0.
float normalisedFor(AEffect* effect, int index, float figure) {
    std::lock_guard<std::mutex> lock(liveMutex);
    for (const Bridge* bridge : live)
        if (&bridge->effect == effect && index >= 0 && static_cast<std::size_t>(index) < bridge->parameterCount())
            return const_cast<Bridge*>(bridge)->exactNormalised(index, figure);
    return 0.0f;
}

namespace {

// The bundles in or below the folders (a folder may be one itself), each
// once: lilv's own search of a folder takes every entry in it for a bundle
// and complains on stderr about each that is none, such as a VST 2 file.
std::vector<std::string> bundlesBelow(const std::vector<std::string>& folders) {
    std::vector<std::string> bundles;
    std::set<fs::path> seen;
    const auto isBundle = [](const fs::path& folder) {
        std::error_code error;
        return fs::is_directory(folder, error) && fs::is_regular_file(folder / "manifest.ttl", error);
    };
    const auto add = [&](const fs::path& bundle) {
        std::error_code error;
        // Canonical paths catch the same bundle reached twice, through a link or as both a given
        // folder and a folder found below another.
        if (seen.insert(fs::weakly_canonical(bundle, error)).second) bundles.push_back(bundle.string());
    };
    for (const auto& folder : folders) {
        if (isBundle(folder)) {
            add(folder);
            continue;
        }
        std::error_code error;
        // Folders without permission are skipped; any other error ends the walk of that folder.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
        for (; !error && it != end; it.increment(error)) {
            if (!isBundle(it->path())) continue;
            add(it->path());
            // A bundle's own subfolders are not searched.
            it.disable_recursion_pending();
        }
    }
    return bundles;
}

}  // namespace

std::vector<Listing> installedPlugins(const std::vector<std::string>& folders) {
    // A world per set of folders for the whole process: lilv loses some of
    // what a world loaded when the world is freed.
    static auto* worlds = new std::map<std::vector<std::string>, World*>;
    const std::lock_guard<std::recursive_mutex> lilvInUse(worldLock());
    // The folder list, in its order, is the key, so the same folders in another order get a world
    // of their own.
    World*& listed = (*worlds)[folders];
    const bool fresh = listed == nullptr;
    if (fresh) listed = new World;
    World& world = *listed;
    // Only the first call for a set of folders loads anything; later calls list what that world
    // already holds.
    if (fresh && !folders.empty()) {
        bool core = false;
        for (const auto& bundle : bundlesBelow(folders)) {
            const std::string name = fs::path(bundle).filename().string();
            // A bundle named core.lv2 or lv2core.lv2 among them means the class definitions come
            // with the folders.
            core = core || name == "core.lv2" || name == "lv2core.lv2";
            Node uri(lilv_new_uri(world.world, bundleFolderUri(world.world, bundle).c_str()));
            lilv_world_load_bundle(world.world, uri);
        }
        // Classes are read once (lilv loses classes read twice), from the
        // core bundle when the folders hold none.
        if (core) {
            lilv_world_load_specifications(world.world);
            lilv_world_load_plugin_classes(world.world);
        } else {
            loadCoreBundle(world.world, true);
        }
    } else if (fresh) {
        // With no folders given, lilv searches its own default path.
        lilv_world_load_all(world.world);
    }
    Node audio = world.uri(LV2_CORE__AudioPort), input = world.uri(LV2_CORE__InputPort),
         control = world.uri(LV2_CORE__ControlPort), presetClass = world.uri(LV2_PRESETS__Preset);
    std::vector<Listing> listings;
    const LilvPlugins* all = lilv_world_get_all_plugins(world.world);
    LILV_FOREACH(plugins, i, all) {
        const LilvPlugin* plugin = lilv_plugins_get(all, i);
        Listing listing;
        listing.uri = nodeText(lilv_plugin_get_uri(plugin));
        listing.name = takeText(lilv_plugin_get_name(plugin));
        listing.maintainer = takeText(lilv_plugin_get_author_name(plugin));
        listing.bundle = filePath(lilv_plugin_get_bundle_uri(plugin));
        listing.pluginClass = classOf(plugin);
        // Counted port by port: lilv's count of ports of a class keeps
        // memory it never gives back.
        for (uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
            const bool in = lilv_port_is_a(plugin, port, input);
            // Audio ports are counted as inputs or outputs. Control inputs count as parameters
            // with the enabled port included, so this can exceed the numParams of an opened
            // bridge.
            if (lilv_port_is_a(plugin, port, audio)) ++(in ? listing.audioInputs : listing.audioOutputs);
            if (lilv_port_is_a(plugin, port, control) && in) ++listing.parameters;
        }
        if (LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass)) {
            listing.presets = static_cast<int>(lilv_nodes_size(presets));
            lilv_nodes_free(presets);
        }
        const std::string binary = filePath(lilv_plugin_get_library_uri(plugin));
        std::error_code error;
        if (binary.empty() || !fs::exists(binary, error))
            listing.problem = "its binary " + inQuotes(binary) + " does not exist";
        const std::string missing = missingFeature(plugin);
        if (!missing.empty() && listing.problem.empty())
            listing.problem = "requires the feature " + missing + ", which plughost does not offer";
        listings.push_back(std::move(listing));
    }
    // Sorted by URI, so the listing order does not depend on lilv's.
    std::sort(listings.begin(), listings.end(), [](const Listing& a, const Listing& b) { return a.uri < b.uri; });
    return listings;
}

}  // namespace plughost::lv2
