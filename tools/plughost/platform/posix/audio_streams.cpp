// Audio through pipes on POSIX systems. libsndfile reads WAV, AIFF, Ogg and
// raw samples from a pipe by itself, but not FLAC, and it must see the
// container's first bytes to choose: they are peeked, and then either
// handed to libsndfile's FLAC reader through virtual I/O that can go back
// over them, or passed on with the rest of the input through a pipe of our
// own; other containers (RF64, CAF, ...) are read from a scratch copy. Output goes through virtual I/O that writes
// forward only: what a codec goes back to rewrite (FLAC's totals) stays as first written, which its decoders read as
// "unknown". WAV gets a header of our own with the sizes of a stream of unknown length, and its samples from
// libsndfile's raw writer, so they are converted and clipped as in a file.
#include "platform/audio_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "audio/audio_file.h"
#include "cli/errors.h"
#include "platform/standard_streams.h"

namespace plughost {

namespace {

constexpr std::size_t kPeekBytes = 12;
constexpr std::size_t kRelayBufferBytes = 1 << 16;
// How far back into the start of a FLAC input its reader may go: it goes
// back once, to byte 0, after the format was told from the first bytes.
constexpr std::size_t kHistoryBytes = 1 << 16;

// Reads until `count` bytes, the end or an error; returns the bytes read,
// with `error` set (errno) on a failure.
std::size_t readFully(int descriptor, char* into, std::size_t count, int& error) {
    std::size_t done = 0;
    while (done < count) {
        const auto got = ::read(descriptor, into + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool writeFully(int descriptor, const char* bytes, std::size_t count, int& error) {
    while (count > 0) {
        const auto put = ::write(descriptor, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

std::string openFailure(const char* what) { return std::string("cannot read standard input: ") + what; }

// A stream libsndfile reads straight from a descriptor (raw samples).
class DirectInput : public AudioStream {
public:
    DirectInput(int descriptor, SF_INFO& info) {
        handle = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
        if (handle == nullptr) throw Failure(openFailure(sf_strerror(nullptr)));
    }
    ~DirectInput() override { close(); }
};

// The peeked bytes and the rest of the input, copied by a thread of its own
// into a pipe that libsndfile reads as it reads any pipe.
struct Relay {
    int source = -1;
    int sink = -1;  // the pipe's writing end, closed by the thread
    std::vector<char> peeked;
    std::atomic<int> error{0};
};

void runRelay(const std::shared_ptr<Relay>& relay) {
    int error = 0;
    std::vector<char> buffer(kRelayBufferBytes);
    // A write that fails means the reader closed its end: done, no error.
    if (writeFully(relay->sink, relay->peeked.data(), relay->peeked.size(), error)) {
        for (;;) {
            // What there is now, passed on at once.
            const auto got = ::read(relay->source, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) error = errno;
            if (got <= 0) break;
            int writeError = 0;
            if (!writeFully(relay->sink, buffer.data(), static_cast<std::size_t>(got), writeError)) break;
        }
    } else {
        error = 0;
    }
    relay->error = error;
    ::close(relay->sink);
}

class RelayedInput : public AudioStream {
public:
    RelayedInput(int descriptor, std::vector<char> peeked, SF_INFO& info) : relay(std::make_shared<Relay>()) {
        int ends[2];
        if (pipe(ends) != 0) throw Failure(openFailure(std::strerror(errno)));
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
        // The relay learns that the reader is gone from a failed write.
        reportBrokenPipes();
        relay->source = descriptor;
        relay->sink = ends[1];
        relay->peeked = std::move(peeked);
        // Not joined: it may wait on a writer that never finishes, and it
        // holds only what it shares with this object.
        std::thread([shared = relay] { runRelay(shared); }).detach();
        // libsndfile closes the descriptor when it cannot open it.
        handle = sf_open_fd(ends[0], SFM_READ, &info, SF_TRUE);
        if (handle == nullptr) {
            const int error = relay->error;
            throw Failure(openFailure(error != 0 ? std::strerror(error) : sf_strerror(nullptr)));
        }
    }
    ~RelayedInput() override { close(); }
    int systemError() const override { return relay->error; }

private:
    std::shared_ptr<Relay> relay;
};

// Containers libsndfile must seek in: the peeked bytes and the rest of the
// input to its end in a scratch file first.
class SpooledInput : public AudioStream {
public:
    SpooledInput(int descriptor, const std::vector<char>& peeked, SF_INFO& info) {
        // libsndfile closes the descriptor when it cannot open it.
        handle = sf_open_fd(spoolToScratch(descriptor, peeked), SFM_READ, &info, SF_TRUE);
        if (handle == nullptr) throw Failure(openFailure(sf_strerror(nullptr)));
    }
    ~SpooledInput() override { close(); }
};

// Whether the first bytes are of a container libsndfile reads from a pipe.
bool readsFromPipe(const std::vector<char>& peeked) {
    const auto is = [&](std::size_t at, const char* text) {
        return peeked.size() >= at + 4 && std::memcmp(peeked.data() + at, text, 4) == 0;
    };
    return (is(0, "RIFF") && is(8, "WAVE")) || (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))) || is(0, "OggS");
}

// FLAC through virtual I/O: bytes from the descriptor, with the first ones
// kept so that the reader can go back over them.
class FlacInput : public AudioStream {
public:
    FlacInput(int descriptor, std::vector<char> peeked, SF_INFO& info)
        : descriptor(descriptor), history(std::move(peeked)), consumed(static_cast<int64_t>(history.size())) {
        SF_VIRTUAL_IO io{length, seek, read, write, tell};
        handle = sf_open_virtual(&io, SFM_READ, &info, this);
        if (handle == nullptr) throw Failure(openFailure(error != 0 ? std::strerror(error) : sf_strerror(nullptr)));
    }
    ~FlacInput() override { close(); }
    int systemError() const override { return error; }

private:
    static FlacInput& self(void* data) { return *static_cast<FlacInput*>(data); }
    static sf_count_t length(void*) { return -1; }
    static sf_count_t tell(void* data) { return self(data).position; }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t seek(sf_count_t offset, int whence, void* data) {
        FlacInput& input = self(data);
        const sf_count_t target = whence == SEEK_SET ? offset : whence == SEEK_CUR ? input.position + offset : -1;
        if (target < 0) return -1;
        // Back over kept bytes (while all of them are kept), or forward by
        // reading.
        if (target <= input.consumed) {
            if (target != input.consumed && input.history.size() != static_cast<std::size_t>(input.consumed)) return -1;
            input.position = target;
            return target;
        }
        input.position = input.consumed;
        char skipped[4096];
        while (input.position < target) {
            const auto step = static_cast<sf_count_t>(sizeof skipped);
            if (read(skipped, std::min(step, target - input.position), data) <= 0) return -1;
        }
        return target;
    }

    static sf_count_t read(void* into, sf_count_t count, void* data) {
        FlacInput& input = self(data);
        auto* bytes = static_cast<char*>(into);
        sf_count_t done = 0;
        if (input.position < input.consumed) {
            done = std::min(count, input.consumed - input.position);
            std::memcpy(bytes, input.history.data() + input.position, static_cast<std::size_t>(done));
            input.position += done;
        }
        if (done < count) {
            // What there is now, not all that was asked for: the decoder
            // takes short reads, and the output waits on no more input than
            // it needs.
            sf_count_t got = 0;
            for (;;) {
                const auto read = ::read(input.descriptor, bytes + done, static_cast<std::size_t>(count - done));
                if (read < 0 && errno == EINTR) continue;
                if (read < 0) input.error = errno;
                got = read > 0 ? read : 0;
                break;
            }
            // Kept while they follow on from the bytes kept so far.
            if (input.history.size() == static_cast<std::size_t>(input.consumed) &&
                input.history.size() < kHistoryBytes)
                input.history.insert(input.history.end(), bytes + done,
                                     bytes + done + std::min<sf_count_t>(got, kHistoryBytes - input.history.size()));
            input.consumed += got;
            input.position += got;
            done += got;
        }
        return done;
    }

    int descriptor;
    std::vector<char> history;
    int64_t consumed;
    int64_t position = 0;
    int error = 0;
};

// Standard output through virtual I/O that only goes forward: libsndfile's
// positions start after any header of our own; a write behind what is out
// already is dropped.
class OutputSink : public AudioStream {
public:
    explicit OutputSink(int descriptor) : descriptor(descriptor) {}
    ~OutputSink() override { close(); }

    void put(const std::string& bytes) {
        if (!writeFully(descriptor, bytes.data(), bytes.size(), error))
            throw Failure(std::string("cannot write standard output: ") + std::strerror(error));
    }

    void open(int format, int sampleRate, int channels) {
        SF_INFO info{};
        info.format = format;
        info.samplerate = sampleRate;
        info.channels = channels;
        SF_VIRTUAL_IO io{length, seek, read, write, tell};
        handle = sf_open_virtual(&io, SFM_WRITE, &info, this);
        if (handle == nullptr) throw Failure(std::string("cannot write standard output: ") + sf_strerror(nullptr));
    }

    int systemError() const override { return error; }

private:
    static OutputSink& self(void* data) { return *static_cast<OutputSink*>(data); }
    static sf_count_t length(void* data) { return self(data).emitted; }
    static sf_count_t tell(void* data) { return self(data).position; }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }

    static sf_count_t seek(sf_count_t offset, int whence, void* data) {
        OutputSink& sink = self(data);
        const sf_count_t target = whence == SEEK_SET   ? offset
                                  : whence == SEEK_CUR ? sink.position + offset
                                                       : sink.emitted + offset;
        if (target < 0 || target > sink.emitted) return -1;
        sink.position = target;
        return target;
    }

    static sf_count_t write(const void* from, sf_count_t count, void* data) {
        OutputSink& sink = self(data);
        if (sink.error != 0) return 0;
        const sf_count_t behind = std::clamp<sf_count_t>(sink.emitted - sink.position, 0, count);
        const auto* bytes = static_cast<const char*>(from) + behind;
        if (!writeFully(sink.descriptor, bytes, static_cast<std::size_t>(count - behind), sink.error)) return 0;
        sink.position += count;
        sink.emitted = std::max(sink.emitted, sink.position);
        return count;
    }

    int descriptor;
    int64_t position = 0;  // libsndfile's, from the end of our own header
    int64_t emitted = 0;   // libsndfile's bytes out so far
    int error = 0;
};

void putLittle(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A WAV header for samples of unknown length: the RIFF and data sizes at
// their largest, as streaming tools write them; readers take the data to
// the stream's end.
std::string streamingWavHeader(int format, int sampleRate, int channels) {
    constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;
    const bool isFloat = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    const auto bytes = static_cast<uint32_t>(sampleBytes(format));
    const auto blockAlign = bytes * static_cast<uint32_t>(channels);
    std::string header = "RIFF";
    putLittle(header, kUnknownSize, 4);
    header += "WAVEfmt ";
    putLittle(header, 16, 4);
    putLittle(header, isFloat ? 3 : 1, 2);
    putLittle(header, static_cast<uint32_t>(channels), 2);
    putLittle(header, static_cast<uint32_t>(sampleRate), 4);
    putLittle(header, static_cast<uint32_t>(sampleRate) * blockAlign, 4);
    putLittle(header, blockAlign, 2);
    putLittle(header, bytes * 8, 2);
    header += "data";
    putLittle(header, kUnknownSize, 4);
    return header;
}

}  // namespace

std::unique_ptr<AudioStream> openInputStream(int descriptor, SF_INFO& info) {
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) return std::make_unique<DirectInput>(descriptor, info);
    std::vector<char> peeked(kPeekBytes);
    int error = 0;
    peeked.resize(readFully(descriptor, peeked.data(), peeked.size(), error));
    if (error != 0) throw Failure(openFailure(std::strerror(error)));
    if (peeked.empty()) throw Failure(openFailure("it is empty"));
    if (peeked.size() >= 4 && std::memcmp(peeked.data(), "fLaC", 4) == 0)
        return std::make_unique<FlacInput>(descriptor, std::move(peeked), info);
    if (readsFromPipe(peeked)) return std::make_unique<RelayedInput>(descriptor, std::move(peeked), info);
    return std::make_unique<SpooledInput>(descriptor, peeked, info);
}

bool streamsOut(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_RAW:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<AudioStream> openOutputStream(int descriptor, int format, int sampleRate, int channels) {
    auto sink = std::make_unique<OutputSink>(descriptor);
    const int container = format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_WAV) {
        sink->put(streamingWavHeader(format, sampleRate, channels));
        format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    }
    sink->open(format, sampleRate, channels);
    return sink;
}

}  // namespace plughost
