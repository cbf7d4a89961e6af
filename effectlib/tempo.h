// The Tempo parameter of the tempo effects: v x 300 beats per minute, never
// below one. The echoes and the filter turn it into beats per minute in two
// ways that differ for a few values, and each keeps its own.
#pragma once

#include <cmath>

constexpr double kTempoRangeBpm = 300.0;
constexpr float kSlowestTempo = 0.0033333334f;  // the float nearest 1/300: 1 BPM

// The target a host's Tempo value sets: values below 1 BPM are raised to it
// before they are set, so processing never sees 0 BPM. NaN passes on, for
// the caller to ignore.
inline float tempoTarget(float value) { return value < kSlowestTempo ? kSlowestTempo : value; }

// The echoes: v x 300 in double precision, and that product floored.
inline double beatsPerMinute(float tempo) { return static_cast<double>(tempo) * kTempoRangeBpm; }
inline double wholeBeatsPerMinute(float tempo) { return std::floor(beatsPerMinute(tempo)); }

// The filter: the product rounded to a float first, then floored.
inline double wholeBeatsPerMinuteOfFloatProduct(float tempo) {
    return std::floor(static_cast<double>(tempo * static_cast<float>(kTempoRangeBpm)));
}
