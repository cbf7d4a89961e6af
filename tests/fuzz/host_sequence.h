// Turns a string of bytes into a sequence of host calls against one plug-in:
// one instance created through the entry point, then parameter sets and
// reads, dispatcher opcodes 0 to 80 with safe arguments, events, odd sample
// rates and block sizes, suspend/resume, and processing blocks of varied
// sizes and sample values, closed at the end. The same bytes always give the
// same calls, so a finding replays exactly.
//
// Besides what the sanitizers catch, the host aborts when the plug-in writes
// outside what it was given: past the guard regions around its audio buffers,
// into separate input buffers, or past the sizes of the text opcodes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostkit/plugin_library.h"

namespace fuzzhost {

// Runs the host sequence the bytes describe. Returns normally unless the
// plug-in misbehaves, in which case the process aborts with a message.
void runHostSequence(hostkit::EntryPoint entry, const uint8_t* data, std::size_t size);

}  // namespace fuzzhost
