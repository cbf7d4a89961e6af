// A running transport at a constant tempo and time signature: what the host
// answers to audioMasterGetTime for the block that starts at a sample.
#pragma once

#include <cstdint>

#include "frame/vst2.h"

namespace plughost {

struct TimeSignature {
    int numerator = 4;
    int denominator = 4;
};

class Transport {
public:
    Transport(double tempoBpm = 120.0, TimeSignature signature = {});

    double tempo() const { return tempoBpm; }
    TimeSignature timeSignature() const { return signature; }
    // Quarter notes in one bar of the time signature.
    double quartersPerBar() const { return 4.0 * signature.numerator / signature.denominator; }

    // The transport playing at samplePos (0 is the start of bar 1; a pre-roll
    // runs before it). The block at startPos, the render's first, is flagged
    // as a transport change.
    VstTimeInfo at(int64_t samplePos, double sampleRate, int64_t startPos = 0) const;

private:
    double tempoBpm;
    TimeSignature signature;
};

}  // namespace plughost
