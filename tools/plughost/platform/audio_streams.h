// Audio read from standard input and written to standard output as it
// flows, in blocks, with no scratch file: where the container allows it and
// the platform's audio library can do it. One implementation per platform;
// where one returns nothing, the caller keeps a scratch file instead.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace plughost {

// An open libsndfile file over a stream, and what it needs while it lives:
// closing the file is this object's.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    SNDFILE* file() const { return handle; }
    // Closes the file; returns sf_close's result. Idempotent. A stream
    // closes it in its own destructor, while what its I/O uses still lives.
    int close() {
        const int result = handle != nullptr ? sf_close(handle) : 0;
        handle = nullptr;
        return result;
    }
    // The system error (errno) of the last failed read or write of the
    // stream itself, 0 when there was none: libsndfile does not pass them on.
    virtual int systemError() const { return 0; }

protected:
    SNDFILE* handle = nullptr;
};

// Standard input (a pipe, FIFO or socket) read as it arrives: info says what
// it holds, or for raw samples (SF_FORMAT_RAW) what is to be read. Null when
// this platform cannot (the caller then reads a scratch copy of it);
// throws Failure when the stream is there but unreadable.
std::unique_ptr<AudioStream> openInputStream(int descriptor, SF_INFO& info);

// Whether `format` can be written to a stream as it is made: WAV (with the
// sizes of an unknown length), raw samples, FLAC and Ogg Vorbis; AIFF must
// seek back to its header.
bool streamsOut(int format);

// Standard output written as the samples come, for a format streamsOut
// takes; null when this platform cannot. Throws Failure when libsndfile
// refuses the format.
std::unique_ptr<AudioStream> openOutputStream(int descriptor, int format, int sampleRate, int channels);

}  // namespace plughost
