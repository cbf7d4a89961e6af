// A reader for Standard MIDI Files (format 0 and 1): the channel messages of
// every track, timed in seconds through the file's tempo map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "midi/midi.h"

namespace plughost {

// Parses the bytes of a file; `name` is for messages. System exclusive and
// meta events other than tempo are skipped. Throws Failure naming the file
// and what is wrong with it.
std::vector<TimedMidiMessage> parseMidiFile(const std::vector<uint8_t>& bytes, const std::string& name);

// Reads and parses the file at path.
std::vector<TimedMidiMessage> readMidiFile(const std::string& path);

}  // namespace plughost
