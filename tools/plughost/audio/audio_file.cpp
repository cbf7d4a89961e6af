/*
 * Audio input and output through libsndfile. AudioReader reads a named file or standard input:
 * directly when redirected from a file, through a stream when one opens, otherwise after spooling
 * it to a scratch file; read checks every sample for NaN and infinity. AudioWriter writes a named
 * output to a hidden temporary file beside it, put in place only by commit, and writes standard
 * output through a stream or a scratch file copied out at commit; an uncommitted writer discards
 * everything when destroyed. outputFormat derives the format word from --type or the extension and
 * --format.
 */
#include "audio/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "platform/audio_streams.h"
#include "platform/pending_output.h"
#include "platform/standard_streams.h"

namespace plughost {

namespace {

// A system error of a write that libsndfile does not always pass on: under
// Ogg Vorbis a full disk is an "internal error", and FLAC and Ogg Vorbis lose
// a failed write of their last pages while closing without a word.
bool isWriteError(int systemError) {
    // Only these errors are reported by their system text; any other errno after a failed write is
    // left to libsndfile's own message.
    return systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG || systemError == EIO;
}

std::string writeErrorText(int systemError) {
    return systemError == ENOSPC ? "no space left on the device" : std::strerror(systemError);
}

// Writes at most 1 MiB per call, retries calls cut short by a signal and continues after partial
// writes; returns false on an error or a write of nothing, with errno set only in the error case.
bool writeAll(int descriptor, const char* bytes, int64_t count) {
    while (count > 0) {
        const auto put = ::write(descriptor, bytes, static_cast<unsigned>(std::min<int64_t>(count, 1 << 20)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= put;
    }
    return true;
}

constexpr std::size_t kCopyBufferBytes = 1 << 16;

std::string outputName(const std::string& path) {
    return isStandardStream(path) ? "standard output" : "output file " + inQuotes(path);
}

// The frames a stream's header gives, or -1 where it gives the largest
// figure its fields hold (or near it), as streaming writers do for a length
// not known yet.
int64_t streamFrames(const SF_INFO& info) {
    constexpr int64_t kUnknownFromBytes = 0x7FFFF000;
    const int64_t frameBytes = static_cast<int64_t>(sampleBytes(info.format)) * info.channels;
    // With 16-bit stereo (4 bytes a frame), 0x7FFFF000 / 4 = 536869888 frames or more counts as
    // unknown, as do negative counts and anything from half of SF_COUNT_MAX up.
    if (info.frames < 0 || info.frames >= SF_COUNT_MAX / 2 || info.frames >= kUnknownFromBytes / frameBytes) return -1;
    return info.frames;
}

}  // namespace

// Bytes per sample for size estimates: any subtype but 16- and 24-bit PCM, float included, counts
// as 4.
int sampleBytes(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        default:
            return 4;
    }
}

// The bytes the caller already took from the descriptor go first, then the rest of it up to its
// end; the scratch file is rewound and returned for the caller to own, or closed before the
// failure is thrown.
int spoolToScratch(int descriptor, const std::vector<char>& alreadyRead) {
    const int scratch = openScratchFile();
    if (scratch < 0) throw Failure(std::string("cannot keep a copy of standard input: ") + std::strerror(errno));
    std::string failure;
    if (!writeAll(scratch, alreadyRead.data(), static_cast<int64_t>(alreadyRead.size())))
        failure = "cannot keep a copy of standard input: " + writeErrorText(errno);
    std::vector<char> buffer(kCopyBufferBytes);
    while (failure.empty()) {
        const auto got = ::read(descriptor, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0)
            failure = std::string("cannot read standard input: ") + std::strerror(errno);
        else if (got > 0 && !writeAll(scratch, buffer.data(), got))
            failure = "cannot keep a copy of standard input: " + writeErrorText(errno);
        // End of input; a read error has already set failure and ends the loop by its condition.
        if (got == 0) break;
    }
    if (failure.empty() && lseek(scratch, 0, SEEK_SET) != 0)
        failure = std::string("cannot keep a copy of standard input: ") + std::strerror(errno);
    if (!failure.empty()) {
        close(scratch);
        throw Failure(failure);
    }
    return scratch;
}

// "48000:2" gives rate 48000 and 2 channels; text without a colon, or with a part that is not a
// count or is out of range, is a usage error.
RawLayout parseRawLayout(const std::string& text, const std::string& option) {
    const auto colon = text.find(':');
    const auto rate = colon == std::string::npos ? std::nullopt : parseCount(text.substr(0, colon));
    const auto channels = colon == std::string::npos ? std::nullopt : parseCount(text.substr(colon + 1));
    if (!rate || *rate < 1 || *rate > 10000000 || !channels || *channels < 1 || *channels > 1024)
        throw UsageError(option + " " + inQuotes(text) +
                         " is not RATE:CHANNELS (48000:2), a rate up to 10000000 Hz and 1 to 1024 channels");
    return {static_cast<int>(*rate), static_cast<int>(*channels)};
}

AudioReader::AudioReader(const std::string& path, bool zeroNonFinite, const std::optional<RawLayout>& raw)
    : path(path),
      name(isStandardStream(path) ? "standard input" : "input file " + inQuotes(path)),
      zeroNonFinite(zeroNonFinite) {
    if (raw) {
        // Headerless input can only be opened with its layout given in advance: little-endian
        // 32-bit float.
        info.format = SF_FORMAT_RAW | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;
        info.samplerate = raw->sampleRate;
        info.channels = raw->channels;
    }
    // Kept because a failed open attempt may fill in info; it is put back before the spooled copy
    // is opened.
    const SF_INFO asked = info;
    if (isStandardStream(path)) {
        if (isatty(STDIN_FILENO) == 1) throw Failure("standard input is a terminal; pipe or redirect audio into it");
        useBinaryMode(STDIN_FILENO);
        struct stat status {};
        // SF_FALSE leaves standard input open when the file is closed.
        if (fstat(STDIN_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
            // Redirected from a file: read as that file.
            file = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
        } else if ((stream = openInputStream(STDIN_FILENO, info))) {
            file = stream->file();
        } else {
            info = asked;
            // libsndfile closes the descriptor when it cannot open it.
            file = sf_open_fd(spoolToScratch(STDIN_FILENO, {}), SFM_READ, &info, SF_TRUE);
        }
    } else {
        std::error_code error;
        // Checked first so a missing file gets its own message rather than libsndfile's.
        if (!std::filesystem::exists(path, error)) throw Failure(name + " does not exist");
        file = sf_open(path.c_str(), SFM_READ, &info);
    }
    if (file == nullptr) throw Failure("cannot read " + name + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        // The stream owns the file it handed out, so the file is closed by resetting the stream,
        // as in the destructor.
        if (stream)
            stream.reset();
        else
            sf_close(file);
        file = nullptr;
        throw Failure(name + " has no channels or no sample rate");
    }
    // A stream's header may give a placeholder length, turned into -1 by streamFrames; a file's
    // frame count is taken as is.
    knownFrames = stream ? streamFrames(info) : info.frames;
}

AudioTags AudioReader::tags() const {
    AudioTags found;
    for (const int kind : {SF_STR_TITLE, SF_STR_COPYRIGHT, SF_STR_ARTIST, SF_STR_COMMENT, SF_STR_DATE, SF_STR_ALBUM,
                           SF_STR_LICENSE, SF_STR_TRACKNUMBER, SF_STR_GENRE}) {
        const char* text = sf_get_string(file, kind);
        // Only tags with text are kept, in the order of the list above.
        if (text != nullptr && *text != '\0') found.emplace_back(kind, text);
    }
    return found;
}

AudioReader::~AudioReader() {
    if (stream)
        stream.reset();
    else if (file != nullptr)
        sf_close(file);
}

// Returns the frames read, 0 at the end of input, and throws on a read error or on a non-finite
// sample unless such samples are to be zeroed.
int64_t AudioReader::read(float* interleaved, int64_t frames) {
    const sf_count_t count = sf_readf_float(file, interleaved, frames);
    if (count < 0 || (count == 0 && sf_error(file) != SF_ERR_NO_ERROR))
        throw Failure("cannot read " + name + ": " + sf_strerror(file));
    // A pipe that failed ends early to libsndfile; the reason is the stream's.
    if (count == 0 && stream && stream->systemError() != 0)
        throw Failure("cannot read " + name + ": " + std::strerror(stream->systemError()));
    const auto channelCount = static_cast<int64_t>(info.channels);
    // The position is counted over interleaved samples: with 2 channels, 100 frames read before
    // and at = 5, the message names frame 102 of channel 2.
    for (int64_t at = 0; at < count * channelCount; ++at) {
        if (std::isfinite(interleaved[at])) continue;
        if (zeroNonFinite) {
            interleaved[at] = 0.0f;
            continue;
        }
        throw Failure(name + " has a non-finite sample (" + (std::isnan(interleaved[at]) ? "NaN" : "infinity") +
                      ") at frame " + std::to_string(framesRead + at / channelCount) + " of channel " +
                      std::to_string(at % channelCount + 1) + "; use --zero-non-finite to render such samples as 0");
    }
    framesRead += count;
    return count;
}

SampleFormat parseSampleFormat(const std::string& text) {
    if (text.empty()) return SampleFormat::automatic;
    if (text == "float") return SampleFormat::float32;
    if (text == "16") return SampleFormat::pcm16;
    if (text == "24") return SampleFormat::pcm24;
    throw UsageError("--format " + inQuotes(text) + " is none of float, 16, 24");
}

namespace {

// A container by its extension (".wav") or type name ("wav"); 0 if unknown.
int containerNamed(const std::string& name) {
    // One leading dot is stripped and case is ignored: ".WAV" and "wav" both give WAV.
    const std::string bare = lowercase(name.empty() || name[0] != '.' ? name : name.substr(1));
    if (bare == "wav") return SF_FORMAT_WAV;
    if (bare == "aif" || bare == "aiff") return SF_FORMAT_AIFF;
    if (bare == "flac") return SF_FORMAT_FLAC;
    if (bare == "ogg") return SF_FORMAT_OGG;
    if (bare == "raw") return SF_FORMAT_RAW;
    return 0;
}

}  // namespace

// --type wins over the extension, and standard output without --type is WAV. With automatic
// samples FLAC becomes 24-bit PCM and WAV, AIFF and raw become float; Ogg is always Vorbis and
// takes no --format: "out.flac" with 16 gives FLAC with 16-bit PCM.
int outputFormat(const std::string& path, const std::string& type, SampleFormat sampleFormat) {
    int container = SF_FORMAT_WAV;
    if (!type.empty()) {
        container = containerNamed(type);
        if (container == 0) throw UsageError("--type " + inQuotes(type) + " is none of wav, aiff, flac, ogg, raw");
    } else if (!isStandardStream(path)) {
        container = containerNamed(std::filesystem::path(path).extension().string());
        if (container == 0)
            throw UsageError("cannot tell the format of output file " + inQuotes(path) +
                             " from its extension; use .wav, .aiff, .flac, .ogg or .raw, or --type");
    }

    const std::string shown = isStandardStream(path) ? "on standard output" : inQuotes(path);
    if (container == SF_FORMAT_OGG) {
        if (sampleFormat != SampleFormat::automatic)
            throw UsageError("--format does not apply to Ogg Vorbis output " + shown);
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }
    if (container == SF_FORMAT_FLAC) {
        if (sampleFormat == SampleFormat::float32)
            throw UsageError("FLAC output " + shown + " cannot hold float samples; use --format 16 or 24");
        return SF_FORMAT_FLAC | (sampleFormat == SampleFormat::pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    }
    // Headerless samples say nothing of their order: little-endian, always.
    if (container == SF_FORMAT_RAW) container |= SF_ENDIAN_LITTLE;
    switch (sampleFormat) {
        case SampleFormat::pcm16:
            return container | SF_FORMAT_PCM_16;
        case SampleFormat::pcm24:
            return container | SF_FORMAT_PCM_24;
        default:
            return container | SF_FORMAT_FLOAT;
    }
}

// bytesPerFrame counts at least one channel, so a frame never measures 0 bytes.
AudioWriter::AudioWriter(const std::string& path, int format, int sampleRate, int channels, int64_t largestFrames,
                         uint64_t sizeLimitBytes, int standardOutputDescriptor)
    : path(path),
      name(outputName(path)),
      format(format),
      bytesPerFrame(static_cast<uint64_t>(sampleBytes(format)) * static_cast<uint64_t>(channels > 0 ? channels : 1)),
      sizeLimitBytes(sizeLimitBytes) {
    // Standard output refuses a terminal; formats for which a stream opens go straight out through
    // it, others are built in a scratch file that commit copies out.
    if (isStandardStream(path)) {
        if (isatty(standardOutputDescriptor) == 1)
            throw Failure("standard output is a terminal; redirect it to a file or a pipe");
        standardOutput = standardOutputDescriptor;
        useBinaryMode(standardOutput);
        reportBrokenPipes();
        if (streamsOut(format)) stream = openOutputStream(standardOutput, format, sampleRate, channels);
        if (stream) {
            file = stream->file();
            // Integer formats clip overs instead of wrapping them around.
            sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
            return;
        }
        openScratch();
    } else {
        openTemporaryBeside();
    }

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    const bool wav = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    // A WAV output of unknown length, or whose largest size passes passesLimit, opens as RF64 with
    // the same sample subtype.
    rf64 = wav && (largestFrames < 0 || passesLimit(static_cast<uint64_t>(largestFrames) * bytesPerFrame));
    info.format = rf64 ? SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK) : format;
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
    if (file == nullptr) {
        const std::string reason = sf_strerror(nullptr);
        discard();
        throw Failure("cannot write " + name + ": " + reason);
    }
    // Of a length not known (a stream's), a WAV file is RF64 only if it
    // turns out to need it.
    lengthUnknown = rf64 && largestFrames < 0;
    if (lengthUnknown) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // Integer formats clip overs instead of wrapping them around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

// Refuses a folder, a missing folder, a special file and a file with no write bit; removes
// leftovers of killed renders; then makes a unique temporary file in the destination's folder.
void AudioWriter::openTemporaryBeside() {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code error;
    if (fs::is_directory(target, error)) throw Failure(name + " is a folder");
    if (!fs::is_directory(folder, error))
        throw Failure("cannot write " + name + ": folder " + inQuotes(folder.string()) + " does not exist");
    // A symbolic link stays: the file it points to is the one replaced.
    fs::path destination = target;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        // The whole link chain is resolved, so the temporary file is made, and later put in place,
        // where the final target lies.
        destination = fs::weakly_canonical(target, error);
        if (error) throw Failure("cannot write " + name + ": " + error.message());
    }
    const fs::file_status existing = fs::status(destination, error);
    if (fs::exists(existing)) {
        if (!fs::is_regular_file(existing)) throw Failure(name + " is not a regular file (a device, pipe or socket)");
        // By its mode bits, not access(): root may write anything.
        if ((existing.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
            fs::perms::none)
            throw Failure(name + " is read-only");
    }
    finalPath = destination.string();
    const fs::path finalFolder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    // For "take.wav" leftovers are named ".take.wav.partial-" plus the six characters mkstemp puts
    // in place of XXXXXX, hence the length check below.
    const std::string leftoverStart = "." + destination.filename().string() + ".partial-";
    // What a killed render of this output left behind.
    for (const auto& entry : fs::directory_iterator(finalFolder, error)) {
        const std::string entryName = entry.path().filename().string();
        // Only regular files of exactly that form are removed; failures to list or remove are
        // ignored.
        if (entryName.size() == leftoverStart.size() + 6 &&
            entryName.compare(0, leftoverStart.size(), leftoverStart) == 0 && entry.is_regular_file(error))
            fs::remove(entry.path(), error);
    }

    std::string pattern = (finalFolder / (leftoverStart + "XXXXXX")).string();
    std::vector<char> temporaryName(pattern.begin(), pattern.end());
    temporaryName.push_back('\0');
    descriptor = mkstemp(temporaryName.data());
    if (descriptor < 0) throw Failure("cannot write " + name + ": " + std::strerror(errno));
    temporaryPath = temporaryName.data();
    watchForInterruption(temporaryPath);
    // mkstemp creates the file readable and writable by its owner only.
    giveNewFileMode(descriptor);
}

void AudioWriter::openScratch() {
    descriptor = openScratchFile();
    if (descriptor < 0) throw Failure("cannot write " + name + ": no scratch file: " + std::strerror(errno));
}

AudioWriter::~AudioWriter() {
    // A writer not committed, after a failure or an early exit, leaves no partial output behind.
    if (!committed) discard();
}

// Each step resets what it releases, so a second call finds nothing more to release.
void AudioWriter::discard() {
    // What a stream put out stays out; it ends here.
    if (stream) {
        stream.reset();
        file = nullptr;
    }
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    stopWatching();
}

void AudioWriter::setTags(const AudioTags& tags) {
    for (const auto& [kind, text] : tags) sf_set_string(file, kind, text.c_str());
}

void AudioWriter::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    // Grows before the write so the limit check covers this block too.
    dataBytes += static_cast<uint64_t>(frames) * bytesPerFrame;
    const int container = format & SF_FORMAT_TYPEMASK;
    // AIFF may never pass the limit, and a plain WAV passes it only when its size was foreseen
    // below the limit but the data went past it; streams are not checked.
    if (!stream && (container == SF_FORMAT_AIFF || (container == SF_FORMAT_WAV && !rf64)) && passesLimit(dataBytes))
        throw Failure(name + " would pass the 4 GiB its format can hold; " +
                      (container == SF_FORMAT_AIFF ? "write .wav (RF64 past 4 GiB) or .flac instead"
                                                   : "its length could not be foreseen"));
    // Cleared so that afterwards errno reflects only this write.
    errno = 0;
    if (sf_writef_float(file, interleaved, frames) != frames || (stream && stream->systemError() != 0)) {
        // A stream's own error comes first; a known write error, or any error of a stream, is
        // reported by its system text, the rest by libsndfile.
        const int systemError = stream && stream->systemError() != 0 ? stream->systemError() : errno;
        const std::string reason =
            isWriteError(systemError) || (stream && systemError != 0) ? writeErrorText(systemError) : sf_strerror(file);
        throw Failure("cannot write " + name + ": " + reason);
    }
}

std::string AudioWriter::formNote() const {
    // Empty unless RF64: an unknown length earns the note only once the data has passed the limit,
    // a foreseen one always.
    if (!rf64) return "";
    if (lengthUnknown)
        return passesLimit(dataBytes) ? name + " passed the 4 GiB a WAV file can hold; it is written as RF64" : "";
    return name + " may pass the 4 GiB a WAV file can hold; it is written as RF64";
}

void AudioWriter::copyScratchToStandardOutput() {
    // Rewinds the scratch file and copies it out in 64 KiB blocks.
    if (lseek(descriptor, 0, SEEK_SET) != 0) throw Failure("cannot write " + name + ": " + std::strerror(errno));
    std::vector<char> buffer(kCopyBufferBytes);
    for (;;) {
        const auto got = ::read(descriptor, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Failure("cannot write " + name + ": " + std::strerror(errno));
        if (got == 0) return;
        if (!writeAll(standardOutput, buffer.data(), got))
            throw Failure("cannot write " + name + ": " + writeErrorText(errno));
    }
}

void AudioWriter::commit() {
    // Without a frame FLAC would write nothing at all; the header alone is a
    // valid empty stream. Ogg Vorbis writes its own headers either way.
    if (dataBytes == 0 && (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG)
        sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, SF_TRUE);
    errno = 0;
    const int closeResult = stream ? stream->close() : sf_close(file);
    const int closeError = stream ? stream->systemError() : errno;
    // Nulled before any throw below, so discard does not close the file again.
    file = nullptr;
    // For a stream, its system error is reported before libsndfile's result.
    if (stream) {
        if (closeError != 0) throw Failure("cannot finish " + name + ": " + writeErrorText(closeError));
        if (closeResult != 0) throw Failure("cannot finish " + name + ": " + sf_error_number(closeResult));
        stream.reset();
        committed = true;
        return;
    }
    if (isWriteError(closeError)) throw Failure("cannot finish " + name + ": " + writeErrorText(closeError));
    if (closeResult != 0) throw Failure("cannot finish " + name + ": " + sf_error_number(closeResult));
    // Copied only after sf_close, which has finished the header.
    if (standardOutput >= 0) copyScratchToStandardOutput();
    const int closed = close(descriptor);
    const int descriptorError = errno;
    descriptor = -1;
    if (closed != 0) throw Failure("cannot finish " + name + ": " + writeErrorText(descriptorError));
    // If the file cannot be put in place, committed stays false, so the destructor removes the
    // temporary file; on success temporaryPath is cleared so nothing unlinks it.
    if (standardOutput < 0 && !replaceFile(temporaryPath, finalPath))
        throw Failure("cannot write " + name + ": " + std::strerror(errno));
    temporaryPath.clear();
    committed = true;
    stopWatching();
}

}  // namespace plughost
