// A parameter as the figure its display reads, in its own unit: what a
// plug-in format whose hosts show and set figures (rather than 0..1) needs to
// turn one into the other. The unit is the parameter's label.
#pragma once

enum class FigureKind {
    linear,    // figure = offset + scale x value
    decibels,  // figure = 20 log10 value; a value of 0 shows as lowest
    steps,     // whole steps of the value, each its own figure
    toggle,    // off below 0.5, on from it: figures 0 and 1
};

struct ParameterFigure {
    FigureKind kind = FigureKind::linear;
    double scale = 1.0;
    double offset = 0.0;
    // linear: the least figure that means something (the rest of the range
    // is raised to it by the effect); decibels: the figure shown for 0.
    double lowest = 0.0;
    // steps: the figure of the step a value selects; null numbers the steps
    // from 0.
    double (*stepFigure)(float value) = nullptr;
    // steps, toggle: what the display reads for the step a value selects;
    // null shows the figure.
    const char* (*stepName)(float value) = nullptr;
    // The display's text at the least figure when it is not a number ("-inf").
    const char* lowestName = nullptr;

    // A lowest below the offset (the default) is the offset.
    static constexpr ParameterFigure linear(double scale, double offset = 0.0, double lowest = -1e300,
                                            const char* lowestName = nullptr) {
        return {FigureKind::linear, scale, offset, lowest < offset ? offset : lowest, nullptr, nullptr, lowestName};
    }
    static constexpr ParameterFigure decibels(double lowest) {
        return {FigureKind::decibels, 1.0, 0.0, lowest, nullptr, nullptr, "-inf"};
    }
    static constexpr ParameterFigure steps(double (*figure)(float), const char* (*name)(float)) {
        return {FigureKind::steps, 1.0, 0.0, 0.0, figure, name, nullptr};
    }
    static constexpr ParameterFigure toggle(const char* (*name)(float)) {
        return {FigureKind::toggle, 1.0, 0.0, 0.0, nullptr, name, nullptr};
    }
};

// The least figure the decibel rows show before silence: below it a level is
// inaudible beside a full-scale signal.
constexpr double kLowestDecibels = -96.0;
