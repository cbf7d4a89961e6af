// The ports an effect has as an LV2 plug-in, worked out from the effect
// itself (its parameters' names, labels and figures), so that the plug-in's
// Turtle and its instances always agree: two audio inputs, two audio
// outputs, one control input per parameter carrying the figure its display
// shows, the host's bypass switch, and for an effect that takes MIDI an atom
// input (MIDI and the host's transport) and one control output per parameter
// with the value the effect is using.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/parameter_figure.h"
#include "frame/vst2.h"

namespace lv2 {

// One step of a stepped parameter: the least value that selects it, its
// figure and what the display reads for it.
struct Step {
    float value;
    double figure;
    std::string name;
};

struct ParameterPort {
    std::string symbol;
    std::string name;
    std::string unit;  // the parameter's label, blanks trimmed
    ParameterFigure figure;
    double minimum = 0.0;
    double maximum = 1.0;
    std::vector<Step> steps;  // steps and toggles

    // The figure a value shows (rounded to a float, as a port holds it).
    float figureOf(float value) const;
    // The value a figure sets; false for NaN, which sets nothing. Figures out
    // of range are held to it.
    bool valueOf(float figure, float& value) const;
    bool integral() const;
};

struct PortLayout {
    static constexpr uint32_t kAudioInLeft = 0, kAudioInRight = 1, kAudioOutLeft = 2, kAudioOutRight = 3;
    static constexpr uint32_t kFirstParameter = 4;

    std::vector<ParameterPort> parameters;
    std::vector<float> defaults;  // the values the effect starts with
    bool takesEvents = false;

    uint32_t parameterPort(uint32_t parameter) const { return kFirstParameter + parameter; }
    uint32_t enabledPort() const { return kFirstParameter + count(); }
    // Only when takesEvents.
    uint32_t eventPort() const { return enabledPort() + 1; }
    uint32_t currentValuePort(uint32_t parameter) const { return eventPort() + 1 + parameter; }
    uint32_t portCount() const { return takesEvents ? currentValuePort(count()) : enabledPort() + 1; }
    uint32_t count() const { return static_cast<uint32_t>(parameters.size()); }
};

// Reads the layout off an effect record made by createEffectRecord.
PortLayout layoutOf(AEffect* effect);

// A port symbol made of a parameter name: lower-case letters, digits and
// underscores ("Cutoff (Hi)" becomes "cutoff_hi").
std::string symbolOf(const std::string& name);
std::string trimmed(const std::string& text);

}  // namespace lv2
