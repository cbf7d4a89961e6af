/*
 * Reads an input file through libsndfile, refusing or zeroing non-finite samples, and writes the
 * output into a hidden temporary file beside the destination that only commit moves into place.
 * outputFormat turns the extension and --format into a libsndfile format code, which AudioWriter
 * takes along with a foreseen length to choose between plain WAV and RF64. A writer is built, fed
 * blocks by write, and finished by commit. If it is destroyed before commit succeeds, discard
 * closes and deletes the temporary file, so a failed or abandoned render leaves an existing output
 * as it was.
 */
#include "audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "errors.h"
#include "platform/pending_output.h"
#include "text.h"

namespace plughost {

namespace {

// A system error of a write that libsndfile does not always pass on: under
// Ogg Vorbis a full disk is an "internal error", and FLAC and Ogg Vorbis lose
// a failed write of their last pages while closing without a word.
bool isWriteError(int systemError) {
    return systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG || systemError == EIO;
}

// Gives its own wording for ENOSPC and the system's text for every other error number.
std::string writeErrorText(int systemError) {
    return systemError == ENOSPC ? "no space left on the device" : std::strerror(systemError);
}

}  // namespace

AudioReader::AudioReader(const std::string& path, bool zeroNonFinite) : path(path), zeroNonFinite(zeroNonFinite) {
    std::error_code error;
    // Checked before sf_open so a missing file gets its own message instead of a general open
    // error.
    if (!std::filesystem::exists(path, error)) throw Failure("input file " + inQuotes(path) + " does not exist");
    file = sf_open(path.c_str(), SFM_READ, &info);
    // With a null handle, sf_strerror reports the error of the open that just failed.
    if (file == nullptr) throw Failure("cannot read input file " + inQuotes(path) + ": " + sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) {
        // The handle is closed here because the destructor never runs when a constructor throws.
        sf_close(file);
        throw Failure("input file " + inQuotes(path) + " has no channels or no sample rate");
    }
}

AudioReader::~AudioReader() {
    if (file != nullptr) sf_close(file);
}

int64_t AudioReader::read(float* interleaved, int64_t frames) {
    const sf_count_t count = sf_readf_float(file, interleaved, frames);
    // A negative count, or zero with an error set, is a failed read; zero with no error is the end
    // of the file and returns 0.
    if (count < 0 || (count == 0 && sf_error(file) != SF_ERR_NO_ERROR))
        throw Failure("cannot read input file " + inQuotes(path) + ": " + sf_strerror(file));
    const auto channelCount = static_cast<int64_t>(info.channels);
    // Only the count * channels samples actually read are checked.
    for (int64_t at = 0; at < count * channelCount; ++at) {
        if (std::isfinite(interleaved[at])) continue;
        if (zeroNonFinite) {
            interleaved[at] = 0.0f;
            continue;
        }
        // The flat index splits into frame and channel: with 2 channels and 1000 earlier frames,
        // at = 5 names frame 1002 of channel 2.
        throw Failure("input file " + inQuotes(path) + " has a non-finite sample (" +
                      (std::isnan(interleaved[at]) ? "NaN" : "infinity") + ") at frame " +
                      std::to_string(framesRead + at / channelCount) + " of channel " +
                      std::to_string(at % channelCount + 1) + "; use --zero-non-finite to render such samples as 0");
    }
    // Kept so that messages about later blocks give frame numbers from the start of the file.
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

int outputFormat(const std::string& path, SampleFormat sampleFormat) {
    // Lowercased, so ".WAV" and ".Flac" are accepted too.
    const std::string extension = lowercase(std::filesystem::path(path).extension().string());
    int container = 0;
    if (extension == ".wav")
        container = SF_FORMAT_WAV;
    else if (extension == ".aif" || extension == ".aiff")
        container = SF_FORMAT_AIFF;
    else if (extension == ".flac")
        container = SF_FORMAT_FLAC;
    else if (extension == ".ogg")
        container = SF_FORMAT_OGG;
    else
        throw UsageError("cannot tell the format of output file " + inQuotes(path) +
                         " from its extension; use .wav, .aiff, .flac or .ogg");

    if (container == SF_FORMAT_OGG) {
        // Ogg output is always Vorbis, which has no sample format to choose.
        if (sampleFormat != SampleFormat::automatic)
            throw UsageError("--format does not apply to Ogg Vorbis output " + inQuotes(path));
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    }
    if (container == SF_FORMAT_FLAC) {
        if (sampleFormat == SampleFormat::float32)
            throw UsageError("FLAC output " + inQuotes(path) + " cannot hold float samples; use --format 16 or 24");
        // FLAC has no float samples, and automatic gives 24-bit.
        return SF_FORMAT_FLAC | (sampleFormat == SampleFormat::pcm16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    }
    switch (sampleFormat) {
        case SampleFormat::pcm16:
            return container | SF_FORMAT_PCM_16;
        case SampleFormat::pcm24:
            return container | SF_FORMAT_PCM_24;
        // WAV and AIFF default to float, the type the samples are written in.
        default:
            return container | SF_FORMAT_FLOAT;
    }
}

namespace {

// Used only to estimate sizes: float and every other subformat count as 4 bytes per sample.
uint64_t bytesPerSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        default:
            return 4;
    }
}

}  // namespace

// bytesPerFrame counts a channel count below 1 as 1; 24-bit stereo, for example, is 3 * 2 = 6
// bytes.
AudioWriter::AudioWriter(const std::string& path, int format, int sampleRate, int channels, int64_t largestFrames,
                         uint64_t sizeLimitBytes)
    : path(path),
      format(format),
      bytesPerFrame(bytesPerSample(format) * static_cast<uint64_t>(channels > 0 ? channels : 1)),
      sizeLimitBytes(sizeLimitBytes) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    // A bare file name lives in the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code error;
    if (fs::is_directory(target, error)) throw Failure("output file " + inQuotes(path) + " is a folder");
    if (!fs::is_directory(folder, error))
        throw Failure("cannot write output file " + inQuotes(path) + ": folder " + inQuotes(folder.string()) +
                      " does not exist");
    // A symbolic link stays: the file it points to is the one replaced.
    fs::path destination = target;
    if (fs::is_symlink(fs::symlink_status(target, error))) {
        // weakly_canonical follows the link, so the temporary file and the final rename land
        // beside the file it points to.
        destination = fs::weakly_canonical(target, error);
        if (error) throw Failure("cannot write output file " + inQuotes(path) + ": " + error.message());
    }
    const fs::file_status existing = fs::status(destination, error);
    // An output that does not exist yet needs no more checks; an existing one must be a regular
    // file with some write bit set.
    if (fs::exists(existing)) {
        if (!fs::is_regular_file(existing))
            throw Failure("output file " + inQuotes(path) + " is not a regular file (a device, pipe or socket)");
        // By its mode bits, not access(): root may write anything.
        if ((existing.permissions() & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write)) ==
            fs::perms::none)
            throw Failure("output file " + inQuotes(path) + " is read-only");
    }
    finalPath = destination.string();
    const fs::path finalFolder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    // Temporary names are this prefix plus the six characters mkstemp puts in place of XXXXXX; for
    // "mix.wav" that is ".mix.wav.partial-" and six more.
    const std::string leftoverStart = "." + destination.filename().string() + ".partial-";
    // What a killed render of this output left behind.
    for (const auto& entry : fs::directory_iterator(finalFolder, error)) {
        const std::string name = entry.path().filename().string();
        // Both length and prefix must match, and only regular files are removed, so other hidden
        // files in the folder stay.
        if (name.size() == leftoverStart.size() + 6 && name.compare(0, leftoverStart.size(), leftoverStart) == 0 &&
            entry.is_regular_file(error))
            fs::remove(entry.path(), error);
    }

    // The temporary file sits in the final folder, so commit's rename moves it within that folder.
    std::string pattern = (finalFolder / (leftoverStart + "XXXXXX")).string();
    // mkstemp rewrites its argument in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) throw Failure("cannot write output file " + inQuotes(path) + ": " + std::strerror(errno));
    temporaryPath = name.data();
    // The temporary path is handed to watchForInterruption before any data is written; discard and
    // commit both end that with stopWatching.
    watchForInterruption(temporaryPath);
    giveNewFileMode(descriptor);

    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    const bool wav = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
    // WAV becomes RF64 when the length is unknown (negative) or passesLimit says the largest
    // expected data size could pass the limit; other containers keep their format.
    rf64 = wav && (largestFrames < 0 || passesLimit(static_cast<uint64_t>(largestFrames) * bytesPerFrame));
    info.format = rf64 ? SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK) : format;
    // With SF_TRUE, sf_close also closes the descriptor, so once this succeeds the handle owns it.
    file = sf_open_fd(descriptor, SFM_WRITE, &info, SF_TRUE);
    if (file == nullptr) {
        // The reason is read before close and discard, which could change the error it reports.
        const std::string reason = sf_strerror(nullptr);
        close(descriptor);
        discard();
        throw Failure("cannot write output file " + inQuotes(path) + ": " + reason);
    }
    // Integer formats clip overs instead of wrapping them around.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    // After a successful commit the temporary file has become the output, and nothing is removed.
    if (!committed) discard();
}

// Each step clears what it releases, so a second call finds nothing left to do.
void AudioWriter::discard() {
    if (file != nullptr) {
        sf_close(file);
        file = nullptr;
    }
    if (!temporaryPath.empty()) {
        unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    stopWatching();
}

void AudioWriter::write(const float* interleaved, int64_t frames) {
    if (frames <= 0) return;
    // Counted before writing, so the limit check sees the size the file would have with this
    // block.
    dataBytes += static_cast<uint64_t>(frames) * bytesPerFrame;
    const int container = format & SF_FORMAT_TYPEMASK;
    // Only AIFF and plain WAV are held to the limit. A plain WAV can only reach it when the render
    // runs longer than the length foreseen in the constructor.
    if ((container == SF_FORMAT_AIFF || (container == SF_FORMAT_WAV && !rf64)) && passesLimit(dataBytes))
        throw Failure("output file " + inQuotes(path) + " would pass the 4 GiB its format can hold; " +
                      (container == SF_FORMAT_AIFF ? "write .wav (RF64 past 4 GiB) or .flac instead"
                                                   : "its length could not be foreseen"));
    // Cleared so that an errno left by earlier calls is not taken as the cause of this write's
    // failure.
    errno = 0;
    if (sf_writef_float(file, interleaved, frames) != frames) {
        const std::string reason = isWriteError(errno) ? writeErrorText(errno) : sf_strerror(file);
        throw Failure("cannot write output file " + inQuotes(path) + ": " + reason);
    }
}

std::string AudioWriter::formNote() const {
    if (!rf64) return "";
    return "output file " + inQuotes(path) + " may pass the 4 GiB a WAV file can hold; it is written as RF64";
}

void AudioWriter::commit() {
    // Without a frame FLAC would write nothing at all; the header alone is a
    // valid empty stream. Ogg Vorbis writes its own headers either way.
    if (dataBytes == 0 && (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_OGG)
        sf_command(file, SFC_UPDATE_HEADER_NOW, nullptr, SF_TRUE);
    errno = 0;
    const int closeResult = sf_close(file);
    // errno is taken right after sf_close, before any other call can overwrite it.
    const int closeError = errno;
    file = nullptr;
    // The system error is checked first because libsndfile can close without reporting a failed
    // final write.
    if (isWriteError(closeError))
        throw Failure("cannot finish output file " + inQuotes(path) + ": " + writeErrorText(closeError));
    if (closeResult != 0)
        throw Failure("cannot finish output file " + inQuotes(path) + ": " + sf_error_number(closeResult));
    // The destination is replaced only after a clean close. If rename fails, temporaryPath stays
    // set and committed stays false, so the destructor deletes the temporary file.
    if (std::rename(temporaryPath.c_str(), finalPath.c_str()) != 0)
        throw Failure("cannot write output file " + inQuotes(path) + ": " + std::strerror(errno));
    temporaryPath.clear();
    committed = true;
    stopWatching();
}

}  // namespace plughost
