#include "midi/transport.h"

#include <cmath>
#include <cstring>

namespace plughost {

Transport::Transport(double tempoBpm, TimeSignature signature) : tempoBpm(tempoBpm), signature(signature) {}

VstTimeInfo Transport::at(int64_t samplePos, double sampleRate, int64_t startPos) const {
    VstTimeInfo info;
    std::memset(&info, 0, sizeof info);
    const double position = static_cast<double>(samplePos);
    info.samplePos = position;
    info.sampleRate = sampleRate;
    info.nanoSeconds = position / sampleRate * 1e9;
    info.tempo = tempoBpm;
    info.ppqPos = position * tempoBpm / (60.0 * sampleRate);
    // Whole bars counted from samples in one division, so that a block that
    // starts exactly on a bar line gets that bar, not the one before: with an
    // integer tempo and rate both sides are exact and so is the quotient. The
    // small allowance covers tempos with a fraction.
    const double bars = position * tempoBpm / (60.0 * sampleRate * quartersPerBar());
    const double wholeBars = std::floor(bars + 1e-9);
    info.barStartPos = wholeBars * quartersPerBar();
    if (info.barStartPos > info.ppqPos) info.ppqPos = info.barStartPos;
    info.timeSigNumerator = signature.numerator;
    info.timeSigDenominator = signature.denominator;
    info.flags =
        kVstTransportPlaying | kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstBarsValid | kVstTimeSigValid;
    if (samplePos == startPos) info.flags |= kVstTransportChanged;
    return info;
}

}  // namespace plughost
