// How a parameter row of a Ketterhollow effect shows its value: the shared
// base writes the display text for every kind but custom.
#pragma once

#include <cstdint>

enum class DisplayKind {
    decibels,           // (v - 0.5) x span
    gainOrMute,         // as decibels, "-inf" at exactly 0
    amplitudeDecibels,  // 20 log10 v, the frame's minus-infinity text at 0
    scaled,             // v x factor (percent: factor 100)
    wholeNumber,        // a whole number the row's law gives
    namedList,          // the name the row's law gives
    custom,             // written by the effect's customParameterDisplay
};

struct ParameterDisplay {
    DisplayKind kind;
    double span = 0.0;
    float factor = 0.0f;
    double (*wholeNumberOf)(float value) = nullptr;
    const char* (*nameOf)(float value) = nullptr;

    static constexpr ParameterDisplay decibels(double span) { return {DisplayKind::decibels, span}; }
    static constexpr ParameterDisplay gainOrMute(double span) { return {DisplayKind::gainOrMute, span}; }
    static constexpr ParameterDisplay amplitudeDecibels() { return {DisplayKind::amplitudeDecibels}; }
    static constexpr ParameterDisplay scaled(float factor) { return {DisplayKind::scaled, 0.0, factor}; }
    static constexpr ParameterDisplay percent() { return scaled(100.0f); }
    static constexpr ParameterDisplay wholeNumber(double (*law)(float)) {
        return {DisplayKind::wholeNumber, 0.0, 0.0f, law};
    }
    static constexpr ParameterDisplay namedList(const char* (*law)(float)) {
        return {DisplayKind::namedList, 0.0, 0.0f, nullptr, law};
    }
    static constexpr ParameterDisplay custom() { return {DisplayKind::custom}; }
};
