// How a parameter row of a Ketterhollow effect shows its value: the shared
// base writes the display text for every kind but custom.
#pragma once

#include <cstdint>

enum class DisplayKind {
    decibels,           // (v - 0.5) x span
    gainOrMute,         // as decibels, "-inf" at exactly 0
    amplitudeDecibels,  // 20 log10 v, the frame's minus-infinity text at 0
    scaled,             // v x factor (percent: factor 100)
    wholeNumber,        // a whole number the row's law gives (of v x figureScale when set)
    namedList,          // the name the row's law gives
    custom,             // written by the effect's customParameterDisplay
};

struct ParameterDisplay {
    DisplayKind kind;
    double span = 0.0;
    float factor = 0.0f;
    double (*wholeNumberOf)(float value) = nullptr;
    const char* (*nameOf)(float value) = nullptr;
    // A whole number shown of a figure that is not itself stepped (a tempo
    // of v x 300 shown in whole beats per minute); 0 for whole steps.
    double figureScale = 0.0;

    static constexpr ParameterDisplay decibels(double span) { return {DisplayKind::decibels, span}; }
    static constexpr ParameterDisplay gainOrMute(double span) { return {DisplayKind::gainOrMute, span}; }
    static constexpr ParameterDisplay amplitudeDecibels() { return {DisplayKind::amplitudeDecibels}; }
    static constexpr ParameterDisplay scaled(float factor) { return {DisplayKind::scaled, 0.0, factor}; }
    static constexpr ParameterDisplay percent() { return scaled(100.0f); }
    static constexpr ParameterDisplay wholeNumber(double (*law)(float), double figureScale = 0.0) {
        return {DisplayKind::wholeNumber, 0.0, 0.0f, law, nullptr, figureScale};
    }
    static constexpr ParameterDisplay namedList(const char* (*law)(float)) {
        return {DisplayKind::namedList, 0.0, 0.0f, nullptr, law};
    }
    static constexpr ParameterDisplay custom() { return {DisplayKind::custom}; }
};
