// Audio through pipes on Windows: this build's WAV reader and writer need a
// file they can seek in, so standard input and output go through a scratch
// file (platform/windows/standard_streams.cpp) instead.
#include "platform/audio_streams.h"

namespace plughost {

std::unique_ptr<AudioStream> openInputStream(int, SF_INFO&) { return nullptr; }

bool streamsOut(int) { return false; }

std::unique_ptr<AudioStream> openOutputStream(int, int, int, int) { return nullptr; }

}  // namespace plughost
