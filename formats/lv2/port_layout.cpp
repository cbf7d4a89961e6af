/*
 * Works out from an effect record the ports that stand for its parameters: each one's name,
 * symbol, unit, figure law, range and default, and whether the effect takes MIDI events. A
 * ParameterPort turns the effect's 0..1 value into the figure its port shows and back. Linear and
 * decibel laws use a formula; stepped and toggle laws use a table of steps that layoutOf builds
 * once, which figureOf and valueOf then scan.
 */
#include "formats/lv2/port_layout.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "frame/effect_base.h"

namespace lv2 {
namespace {

// Non-negative floats order as their bit patterns do.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Enough for every stepped parameter; a law that seems to have more is not
// stepped and is cut off here rather than walked float by float.
constexpr std::size_t kMostSteps = 1024;

// Two values share a step when they agree on both stepFigure and stepName, so a law with neither
// has a single step.
bool sameStep(const ParameterFigure& figure, float a, float b) {
    if (figure.stepFigure != nullptr && figure.stepFigure(a) != figure.stepFigure(b)) return false;
    if (figure.stepName != nullptr && std::strcmp(figure.stepName(a), figure.stepName(b)) != 0) return false;
    return true;
}

std::string stepNameOf(const ParameterFigure& figure, float value, double stepFigure) {
    if (figure.stepName != nullptr) return trimmed(figure.stepName(value));
    char text[32];
    std::snprintf(text, sizeof text, "%g", stepFigure);
    return text;
}

// The steps of a law that only ever moves forward over 0..1: the least value
// of each is found by bisection over the floats between two steps.
std::vector<Step> stepsOf(const ParameterFigure& figure) {
    std::vector<Step> steps;
    // Walking bit patterns from 0 to 1 visits the floats in order, so each step's start is its
    // least value.
    const uint32_t last = bitsOf(1.0f);
    uint32_t start = bitsOf(0.0f);
    for (;;) {
        const float value = floatOf(start);
        const double stepFigure =
            figure.stepFigure != nullptr ? figure.stepFigure(value) : static_cast<double>(steps.size());
        steps.push_back({value, stepFigure, stepNameOf(figure, value, stepFigure)});
        if (sameStep(figure, value, 1.0f) || steps.size() == kMostSteps) break;
        // same stays on the current step and other on a later one, starting at 1.0, which the
        // check above found to differ. When they are neighbouring floats, other is where the next
        // step starts.
        uint32_t same = start, other = last;
        while (other - same > 1) {
            const uint32_t middle = same + (other - same) / 2;
            (sameStep(figure, value, floatOf(middle)) ? same : other) = middle;
        }
        start = other;
    }
    return steps;
}

}  // namespace

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Lower-cases letters and digits and turns each run of other characters into one underscore,
// dropping leading and trailing ones. Low Cut (Hz) gives low_cut_hz, 2nd Band gives p_2nd_band,
// and a name with no letters or digits gives p_.
std::string symbolOf(const std::string& name) {
    std::string symbol;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            symbol += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        else if (!symbol.empty() && symbol.back() != '_')
            symbol += '_';
    }
    while (!symbol.empty() && symbol.back() == '_') symbol.pop_back();
    if (symbol.empty() || std::isdigit(static_cast<unsigned char>(symbol[0]))) symbol.insert(0, "p_");
    return symbol;
}

float ParameterPort::figureOf(float value) const {
    switch (figure.kind) {
        case FigureKind::linear:
            return static_cast<float>(std::fmax(figure.offset + figure.scale * value, minimum));
        case FigureKind::decibels:
            return value > 0.0f ? static_cast<float>(std::fmax(20.0 * std::log10(static_cast<double>(value)), minimum))
                                : static_cast<float>(minimum);
        case FigureKind::steps:
        case FigureKind::toggle:
            break;
    }
    // The last step that starts at or below the value.
    const Step* found = &steps.front();
    for (const Step& step : steps)
        if (step.value <= value) found = &step;
    return static_cast<float>(found->figure);
}

// NaN is refused; any other figure is first held to the port's range, and the value found is then
// held to 0..1.
bool ParameterPort::valueOf(float givenFigure, float& value) const {
    if (std::isnan(givenFigure)) return false;
    const double held = std::fmin(std::fmax(static_cast<double>(givenFigure), minimum), maximum);
    switch (figure.kind) {
        case FigureKind::linear:
            // The inverse of figureOf: with offset -24 and scale 48, -12 gives (-12 + 24) / 48 =
            // 0.25.
            value = static_cast<float>((held - figure.offset) / figure.scale);
            break;
        case FigureKind::decibels:
            // A figure at or below lowest gives value 0, and -6.02 gives about 0.5.
            value = held <= figure.lowest ? 0.0f : static_cast<float>(std::pow(10.0, held / 20.0));
            break;
        case FigureKind::steps:
        case FigureKind::toggle: {
            // The step whose figure is nearest; the lower of two as near.
            const Step* nearest = &steps.front();
            // The strict comparison keeps the earlier step on a tie, and steps run upward by
            // value.
            for (const Step& step : steps)
                if (std::fabs(step.figure - held) < std::fabs(nearest->figure - held)) nearest = &step;
            value = nearest->value;
            break;
        }
    }
    value = std::fmin(std::fmax(value, 0.0f), 1.0f);
    return true;
}

// Only a stepped law whose every figure is whole counts; toggles never do.
bool ParameterPort::integral() const {
    if (figure.kind != FigureKind::steps) return false;
    for (const Step& step : steps)
        if (step.figure != std::floor(step.figure)) return false;
    return true;
}

// A record with no EffectBase behind it gives an empty layout that takes no events.
PortLayout layoutOf(AEffect* record) {
    PortLayout layout;
    EffectBase* effect = EffectBase::fromRecord(record);
    if (effect == nullptr) return layout;
    char takesMidi[] = "receiveVstMidiEvent";
    layout.takesEvents = record->dispatcher(record, effCanDo, 0, 0, takesMidi, 0.0f) == 1;
    for (VstInt32 i = 0; i < record->numParams; ++i) {
        char name[64] = {}, label[64] = {};
        effect->getParameterName(i, name);
        effect->getParameterLabel(i, label);
        ParameterPort port;
        port.name = trimmed(name);
        port.symbol = symbolOf(port.name);
        port.unit = trimmed(label);
        port.figure = effect->parameterFigure(i);
        switch (port.figure.kind) {
            case FigureKind::linear:
                port.minimum = port.figure.lowest;
                port.maximum = port.figure.offset + port.figure.scale;
                break;
            case FigureKind::decibels:
                port.minimum = port.figure.lowest;
                port.maximum = 0.0;
                break;
            case FigureKind::steps:
                port.steps = stepsOf(port.figure);
                // stepsOf always gives at least one step, so front and back exist.
                port.minimum = port.steps.front().figure;
                port.maximum = port.steps.back().figure;
                break;
            case FigureKind::toggle:
                for (const float value : {0.0f, 1.0f})
                    port.steps.push_back({value, value, stepNameOf(port.figure, value, value)});
                port.minimum = 0.0;
                port.maximum = 1.0;
                break;
        }
        layout.parameters.push_back(port);
        layout.defaults.push_back(record->getParameter(record, i));
    }
    // Two parameters whose names read alike still get symbols of their own.
    for (std::size_t i = 0; i < layout.parameters.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (layout.parameters[j].symbol == layout.parameters[i].symbol)
                layout.parameters[i].symbol += "_" + std::to_string(i);
    return layout;
}

}  // namespace lv2
