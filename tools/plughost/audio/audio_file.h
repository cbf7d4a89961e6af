// Audio files through libsndfile: reading any format it reads, and writing
// a new file that appears under its name only once it is complete. "-" as a
// file name is standard input or output.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plughost {

// Text tags of a file (title, artist, ...): libsndfile's SF_STR_ kind and
// the text.
using AudioTags = std::vector<std::pair<int, std::string>>;

// The name that stands for standard input (reading) or output (writing).
inline bool isStandardStream(const std::string& path) { return path == "-"; }

class AudioStream;

// Headerless input: little-endian 32-bit float samples, interleaved.
struct RawLayout {
    int sampleRate = 0;
    int channels = 0;
};

// "RATE:CHANNELS" (48000:2); throws UsageError naming `option` otherwise.
RawLayout parseRawLayout(const std::string& text, const std::string& option);

class AudioReader {
public:
    // Throws Failure naming the file when it is missing or unreadable.
    // With zeroNonFinite, NaN and infinite samples read as 0 instead of
    // stopping the read; with raw, the file is headerless samples laid out
    // so. Standard input ("-") must not be a terminal: redirected from a
    // file it is read as that file; from a pipe, WAV, AIFF, FLAC, Ogg and
    // raw samples are read as they arrive (where the platform can), and
    // other containers from a scratch copy of the whole input.
    explicit AudioReader(const std::string& path, bool zeroNonFinite = false,
                         const std::optional<RawLayout>& raw = std::nullopt);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const { return info.channels; }
    int sampleRate() const { return info.samplerate; }
    // -1 when the input does not say (a stream of unknown length).
    int64_t frames() const { return knownFrames; }
    // The file's text tags but the software that wrote it.
    AudioTags tags() const;

    // Reads up to `frames` interleaved frames; returns how many it read
    // (0 at the end). Throws Failure on a read error, and on a NaN or
    // infinite sample (naming its frame) unless those are zeroed.
    int64_t read(float* interleaved, int64_t frames);

private:
    std::string path;
    std::string name;  // for messages: "input file \"x\"" or "standard input"
    bool zeroNonFinite;
    int64_t framesRead = 0;
    int64_t knownFrames = -1;
    SF_INFO info{};
    SNDFILE* file = nullptr;
    std::unique_ptr<AudioStream> stream;  // standard input read as it arrives
};

enum class SampleFormat { automatic, float32, pcm16, pcm24 };

// "float", "16", "24" or "" (automatic); throws UsageError otherwise.
SampleFormat parseSampleFormat(const std::string& text);

// Removes the temporary file of an output being written, if any: for an end
// of the process that did not come through the writer.
void removeUnfinishedOutput();

// The libsndfile format for a container and a sample format. The container
// is `type` (wav, aiff, flac, ogg or raw) when given, else WAV for standard
// output and the file name's extension (.wav, .aif/.aiff, .flac, .ogg, .raw)
// otherwise. Automatic is 32-bit float where the container holds it (WAV,
// AIFF, raw: little-endian) and 24-bit for FLAC. Throws UsageError for an unknown type or extension, or a
// sample format the container cannot hold.
int outputFormat(const std::string& path, const std::string& type, SampleFormat sampleFormat);

// The bytes a sample takes in a file of this libsndfile format; 4 for
// 8-bit and compressed ones, enough to tell the largest sizes apart.
int sampleBytes(int format);

// The bytes already read from `descriptor`, then the rest of it to its end,
// in a scratch file whose descriptor is returned at its start: for input
// that libsndfile must seek in. Throws Failure naming standard input.
int spoolToScratch(int descriptor, const std::vector<char>& alreadyRead);

// What a container's 32-bit size fields can count.
constexpr uint64_t kClassicSizeLimitBytes = 0xFFFFFFFFu;

class AudioWriter {
public:
    // Opens a temporary file beside path (beside the file it links to, for a
    // symbolic link), first removing what a killed render of it left there.
    // Throws Failure naming path when its folder cannot be written, or when
    // it is a device or other non-regular file, or read-only. A WAV that may
    // pass sizeLimitBytes (largestFrames is the most it can be given) is
    // written as RF64; a file that would pass it otherwise is refused before
    // it does.
    // Standard output ("-"; standardOutputDescriptor is its descriptor, as
    // descriptor 1 may point elsewhere meanwhile) must not be a terminal. WAV
    // (with the sizes of an unknown length and no tags), raw samples, FLAC
    // and Ogg go out as they are written, where the platform can; AIFF gets
    // the whole file at commit, written through a scratch file first so that
    // its sizes are right.
    AudioWriter(const std::string& path, int format, int sampleRate, int channels, int64_t largestFrames,
                uint64_t sizeLimitBytes = kClassicSizeLimitBytes, int standardOutputDescriptor = 1);
    // A writer destroyed before commit removes its temporary file.
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Text tags for the file, before the first write; those its container
    // cannot hold are left out.
    void setTags(const AudioTags& tags);
    void write(const float* interleaved, int64_t frames);
    // Closes the file and gives it its name, replacing any file there, or
    // finishes standard output.
    void commit();

    // A note for the user when the file is written as RF64, else "": for a
    // length not known (largestFrames below 0), once the samples written
    // pass the size fields; below them the file stays RIFF.
    std::string formNote() const;

private:
    void openTemporaryBeside();
    void openScratch();
    void copyScratchToStandardOutput();
    void discard();
    bool passesLimit(uint64_t bytes) const { return bytes + kHeaderAllowanceBytes > sizeLimitBytes; }

    // Room for the header and trailing chunks within the size fields.
    static constexpr uint64_t kHeaderAllowanceBytes = 4096;

    std::string path;
    std::string name;       // for messages: "output file \"x\"" or "standard output"
    std::string finalPath;  // path, or the file it links to
    int format;
    uint64_t bytesPerFrame;
    uint64_t sizeLimitBytes;
    uint64_t dataBytes = 0;
    bool rf64 = false;
    bool lengthUnknown = false;  // RF64 that becomes RIFF at commit when it fits
    std::string temporaryPath;
    int descriptor = -1;      // of the temporary or scratch file
    int standardOutput = -1;  // where a scratch file goes at commit, else -1
    SNDFILE* file = nullptr;
    std::unique_ptr<AudioStream> stream;  // standard output written as it comes
    bool committed = false;
};

}  // namespace plughost
