// LV2 plug-ins, loaded through lilv and presented to the rest of plughost as
// the effect record every command already drives: control input ports are
// parameters (their figures mapped onto 0..1), presets are programs, atom
// ports take the MIDI and the transport the record's events and time info
// carry, and the latency port is the record's delay.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/vst2.h"
#include "plugin/plugin_format.h"

namespace plughost::lv2 {

// What a text names when it names an LV2 plug-in: a bundle folder, a file
// of one (its .ttl or its binary), or a plug-in's URI.
struct Target {
    std::string bundle;  // a folder, "" for a URI
    std::string binary;  // the library given, "" when the bundle or URI was
    std::string uri;     // "" for a bundle or file
    std::string turtle;  // a plug-in's .ttl given, "" otherwise
};

// Nothing when the text is no LV2 plug-in (a VST 2 library, a name).
std::optional<Target> findTarget(const std::string& text);

// Creates the record for the plug-in a target names, whose calls to its
// host go to `host`. Throws Failure naming the plug-in when lilv does not
// find it, a feature it requires is not offered, or it does not instantiate.
AEffect* openPlugin(const Target& target, audioMasterCallback host);
// Frees what openPlugin made, after effClose.
void closePlugin(AEffect* effect);

// What the plug-in's description says, for info; null for a VST 2 effect.
struct PortFacts {
    int index = 0;
    std::string symbol, name, kind, direction;  // kind: audio, control, atom, cv
    std::optional<float> minimum, maximum, defaultValue;
    std::string unit;
    std::vector<std::string> properties;  // integer, enumeration, toggled, logarithmic, ...
    std::vector<std::pair<float, std::string>> scalePoints;
};

struct PluginFacts {
    std::string uri, bundle, pluginClass, name, maintainer;
    std::vector<PortFacts> ports;
    std::vector<std::string> requiredFeatures, optionalFeatures, extensionData;
    std::vector<std::string> presets;  // labels
    std::vector<std::string> presetUris;
    std::vector<std::string> uis;  // "<uri> (<type>)"
    std::optional<int> latencyPort;
    bool hardRealTime = false;
};

const PluginFacts* factsOf(const AEffect* effect);

// Sets a control input port to a figure as it is, outside its range or not
// a number included: for the validator, which gives plug-ins what careless
// hosts give them. False when the port is no control input.
bool setPortFigure(AEffect* effect, uint32_t port, float figure);

// What the latency port read after the last run, NaN when there is none.
float latencyValue(const AEffect* effect);

// The symbol of a parameter of an LV2 plug-in, "" for a VST 2 effect.
std::string parameterSymbol(const AEffect* effect, int index);

// A parameter's port range, nothing for a VST 2 effect.
std::optional<FigureRange> parameterRange(const AEffect* effect, int index);

// The value on 0..1 that sets the port to `figure` exactly (snapped to an
// integer or a step where the port is one): later setParameter calls with
// it give the port that very figure, not one rounded through 0..1.
float normalisedFor(AEffect* effect, int index, float figure);

// Every LV2 plug-in in the bundles inside `folders`, or with none given on
// LV2_PATH (lilv's default folders without it), read from their Turtle
// only: `problem` says why one cannot run here (its binary is missing, it
// requires a feature plughost does not offer).
struct Listing {
    std::string uri, name, maintainer, bundle, pluginClass, problem;
    int audioInputs = 0, audioOutputs = 0, parameters = 0, presets = 0;
};
std::vector<Listing> installedPlugins(const std::vector<std::string>& folders = {});

}  // namespace plughost::lv2
