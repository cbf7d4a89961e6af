// MIDI messages for a plug-in, at sample positions: from --cc and
// --program-change, and from Standard MIDI Files (midi_file.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/time_position.h"

namespace plughost {

struct MidiMessage {
    uint8_t bytes[3] = {0, 0, 0};  // status first; unused bytes 0
};

struct TimedMidiMessage {
    TimePosition time;
    MidiMessage message;
};

// "TIME:CONTROLLER=VALUE", a control change on MIDI channel 1.
TimedMidiMessage parseControlChange(const std::string& text);
// "TIME:N", a program change on MIDI channel 1.
TimedMidiMessage parseProgramChange(const std::string& text);

struct ScheduledMidi {
    int64_t frame;
    MidiMessage message;
};

// Messages at sample positions, in time order; messages at one position keep
// the order they were given in.
std::vector<ScheduledMidi> schedule(const std::vector<TimedMidiMessage>& messages, double sampleRate);

}  // namespace plughost
