/*
 * Reads and writes WAV files (RIFF, or RF64 for large data) behind a libsndfile-style interface.
 * sf_open and sf_open_fd allocate an SNDFILE that holds the descriptor, the sample layout and the
 * frame counts. Reading parses the header with readHeader, then sf_readf_float turns raw
 * little-endian samples into floats through sampleFrom. Writing first puts down a header for zero
 * frames, then sf_writef_float appends converted samples; SFC_UPDATE_HEADER_NOW and sf_close
 * rewrite the header at offset 0 so its sizes match the frames written. A failed open leaves its
 * reason in lastOpenError, while later failures go into the file's own error string.
 */
#include "sndfile.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

struct SNDFILE {
    int descriptor = -1;
    bool closeDescriptor = true;
    bool writing = false;
    int formatTag = 1;  // 1 PCM, 3 float
    int bytesPerSample = 2;
    int channels = 0;
    int sampleRate = 0;
    bool rf64 = false;
    // Byte offset where samples begin. When writing it is the header's size, which depends only on
    // rf64 (44 bytes for RIFF, 80 for RF64), so it stays fixed as frames grow.
    int64_t dataStart = 0;
    int64_t frames = 0;  // in the file (reading) or written so far
    int64_t framesRead = 0;
    std::string error;  // the last failure, "" when none
    // Scratch buffer reused by each read or write call to hold one call's raw sample bytes.
    std::vector<unsigned char> bytes;
};

namespace {

constexpr int kFormatPcm = 1, kFormatFloat = 3, kFormatExtensible = 0xFFFE;
constexpr uint32_t kSizeUnknown = 0xFFFFFFFFu;

// Reason for the latest failed open, shared by all files; sf_strerror(nullptr) returns it.
std::string lastOpenError;

uint32_t little32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t little16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t little64(const unsigned char* p) { return uint64_t(little32(p)) | uint64_t(little32(p + 4)) << 32; }

void put16(std::string& out, uint32_t value) {
    for (int i = 0; i < 2; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}
void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}
void put64(std::string& out, uint64_t value) {
    put32(out, uint32_t(value));
    put32(out, uint32_t(value >> 32));
}

// Loops in pieces of at most 1 MiB because _read takes an unsigned count. Returns false at end of
// file or on error, with the bytes got so far already stored.
bool readExactly(int descriptor, void* into, int64_t count) {
    auto* at = static_cast<unsigned char*>(into);
    while (count > 0) {
        const int got = _read(descriptor, at, unsigned(std::min<int64_t>(count, 1 << 20)));
        if (got <= 0) return false;
        at += got;
        count -= got;
    }
    return true;
}

bool writeExactly(int descriptor, const void* from, int64_t count) {
    const auto* at = static_cast<const unsigned char*>(from);
    while (count > 0) {
        const int put = _write(descriptor, at, unsigned(std::min<int64_t>(count, 1 << 20)));
        if (put <= 0) return false;
        at += put;
        count -= put;
    }
    return true;
}

// Closes the descriptor only when the file owns it, frees the file and returns null, so openers
// can end with return refuse(...).
SNDFILE* refuse(SNDFILE* file, const std::string& reason) {
    lastOpenError = reason;
    if (file->closeDescriptor && file->descriptor >= 0) _close(file->descriptor);
    delete file;
    return nullptr;
}

// Finds "fmt " and "data" of a RIFF or RF64 WAVE file; true when both are
// there and the samples are of a kind this reader knows.
bool readHeader(SNDFILE* file) {
    unsigned char head[12];
    if (!readExactly(file->descriptor, head, 12) || std::memcmp(head + 8, "WAVE", 4) != 0 ||
        (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0))
        return (file->error = "not a WAV file (this plughost reads WAV files only)"), false;
    file->rf64 = std::memcmp(head, "RF64", 4) == 0;
    // Filled from a ds64 chunk and used only when an RF64 data chunk gives kSizeUnknown as its
    // size, so ds64 must come before data.
    uint64_t dataSize64 = 0;
    bool haveFormat = false;
    int64_t position = 12;
    for (;;) {
        unsigned char chunk[8];
        if (!readExactly(file->descriptor, chunk, 8)) return (file->error = "the WAV file has no data chunk"), false;
        position += 8;
        uint64_t size = little32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) return (file->error = "the WAV file has no format before its data"), false;
            if (file->rf64 && size == kSizeUnknown) size = dataSize64;
            const int64_t end = _lseeki64(file->descriptor, 0, SEEK_END);
            const uint64_t available = end > position ? uint64_t(end - position) : 0;
            // For example, a data chunk claiming 1000 bytes with only 600 after its header is read
            // as 600 bytes.
            size = std::min(size, available);  // a file cut short keeps what it has
            file->dataStart = position;
            // A trailing partial frame is dropped: 602 bytes of 16-bit stereo (4 bytes a frame)
            // gives 150 frames.
            file->frames = int64_t(size / uint64_t(file->bytesPerSample * file->channels));
            return _lseeki64(file->descriptor, position, SEEK_SET) == position;
        }
        // Reads at most the first 4096 bytes of a chunk, enough for fmt and ds64; the seek below
        // skips the rest whatever its size.
        std::vector<unsigned char> body(size_t(std::min<uint64_t>(size, 4096)));
        if (!readExactly(file->descriptor, body.data(), int64_t(body.size())))
            return (file->error = "the WAV file ends inside a chunk"), false;
        // In the ds64 body, the data size is the 64-bit value at offset 8.
        if (std::memcmp(chunk, "ds64", 4) == 0 && body.size() >= 16) dataSize64 = little64(body.data() + 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0 && body.size() >= 16) {
            int tag = little16(body.data());
            // In the extensible layout, the real format tag is the first two bytes of the
            // subformat at offset 24.
            if (tag == kFormatExtensible && body.size() >= 26) tag = little16(body.data() + 24);
            file->channels = little16(body.data() + 2);
            file->sampleRate = int(little32(body.data() + 4));
            const int bits = little16(body.data() + 14);
            file->formatTag = tag;
            // The check below allows only 16, 24 or 32 bits, so bytesPerSample ends up 2, 3 or 4.
            file->bytesPerSample = bits / 8;
            const bool known =
                (tag == kFormatPcm && (bits == 16 || bits == 24 || bits == 32)) || (tag == kFormatFloat && bits == 32);
            if (!known) return (file->error = "WAV samples of a kind this plughost does not read"), false;
            if (file->channels <= 0 || file->sampleRate <= 0)
                return (file->error = "the WAV file gives no channels or no sample rate"), false;
            haveFormat = true;
        }
        // Chunks are padded to an even length: a 5-byte chunk body is followed by the next chunk 6
        // bytes on.
        const int64_t next = position + int64_t(size + (size & 1));
        if (_lseeki64(file->descriptor, next, SEEK_SET) != next)
            return (file->error = "the WAV file is cut short"), false;
        position = next;
    }
}

// The header for what was written so far; sizes past 4 GiB go to ds64.
std::string header(const SNDFILE* file) {
    const uint64_t dataBytes = uint64_t(file->frames) * uint64_t(file->bytesPerSample * file->channels);
    const uint32_t blockAlign = uint32_t(file->bytesPerSample * file->channels);
    std::string out;
    out += file->rf64 ? "RF64" : "RIFF";
    // Counts every byte after the first eight. For 100 frames of 16-bit stereo in RIFF: 44 - 8 +
    // 400 = 436.
    const uint64_t riffSize = uint64_t(file->dataStart) - 8 + dataBytes;
    put32(out, file->rf64 ? kSizeUnknown : uint32_t(riffSize));
    out += "WAVE";
    if (file->rf64) {
        // The ds64 body holds 28 bytes: RIFF size, data size, frame count and a table count of
        // zero.
        out += "ds64";
        put32(out, 28);
        put64(out, riffSize);
        put64(out, dataBytes);
        put64(out, uint64_t(file->frames));
        put32(out, 0);
    }
    out += "fmt ";
    put32(out, 16);
    put16(out, uint32_t(file->formatTag));
    put16(out, uint32_t(file->channels));
    put32(out, uint32_t(file->sampleRate));
    put32(out, uint32_t(file->sampleRate) * blockAlign);
    put16(out, blockAlign);
    put16(out, uint32_t(file->bytesPerSample * 8));
    out += "data";
    put32(out, file->rf64 ? kSizeUnknown : uint32_t(dataBytes));
    return out;
}

bool writeHeader(SNDFILE* file) {
    const std::string bytes = header(file);
    // Saves the write position and returns to it only when it lies past the header, so later
    // samples keep appending at the end. At open the position is 0, and the header write itself
    // leaves it just after the header.
    const int64_t here = _lseeki64(file->descriptor, 0, SEEK_CUR);
    const bool done = _lseeki64(file->descriptor, 0, SEEK_SET) == 0 &&
                      writeExactly(file->descriptor, bytes.data(), int64_t(bytes.size()));
    if (here > int64_t(bytes.size())) _lseeki64(file->descriptor, here, SEEK_SET);
    return done;
}

float sampleFrom(const unsigned char* p, int formatTag, int bytes) {
    if (formatTag == kFormatFloat) {
        uint32_t word = little32(p);
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }
    switch (bytes) {
        case 2:
            return float(int16_t(little16(p))) / 32768.0f;
        case 3:
            // The three bytes are placed in the top of a 32-bit word and shifted back to
            // sign-extend. Bytes 00 00 80 give -8388608, which is -1.0.
            return float(int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8) / 8388608.0f;
        default:
            return float(double(int32_t(little32(p))) / 2147483648.0);
    }
}

}  // namespace

namespace {

SNDFILE* openForReading(SNDFILE* file, SF_INFO* info) {
    if (!readHeader(file)) return refuse(file, file->error);
    info->frames = file->frames;
    info->samplerate = file->sampleRate;
    info->channels = file->channels;
    // Maps the layout back to libsndfile's codes; 4-byte PCM is reported as PCM_32.
    info->format = SF_FORMAT_WAV | (file->formatTag == kFormatFloat ? SF_FORMAT_FLOAT
                                    : file->bytesPerSample == 2     ? SF_FORMAT_PCM_16
                                    : file->bytesPerSample == 3     ? SF_FORMAT_PCM_24
                                                                    : SF_FORMAT_PCM_32);
    info->sections = 1;
    info->seekable = 1;
    return file;
}

}  // namespace

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info) {
    auto* file = new SNDFILE;
    // Opening by name is for reading only; writing goes through sf_open_fd.
    if (mode != SFM_READ) return refuse(file, "this plughost opens files by name for reading only");
    file->descriptor = _open(path, _O_RDONLY | _O_BINARY);
    if (file->descriptor < 0) return refuse(file, std::strerror(errno));
    return openForReading(file, info);
}

SNDFILE* sf_open_fd(int descriptor, int mode, SF_INFO* info, int closeDescriptor) {
    auto* file = new SNDFILE;
    file->descriptor = descriptor;
    file->closeDescriptor = closeDescriptor != 0;
    if (mode == SFM_READ) return openForReading(file, info);
    const int container = info->format & SF_FORMAT_TYPEMASK, samples = info->format & SF_FORMAT_SUBMASK;
    if (container != SF_FORMAT_WAV && container != SF_FORMAT_RF64)
        return refuse(file, "this plughost writes WAV files only");
    if (samples != SF_FORMAT_PCM_16 && samples != SF_FORMAT_PCM_24 && samples != SF_FORMAT_FLOAT)
        return refuse(file, "this plughost writes 32-bit float, 16 or 24-bit WAV samples only");
    if (info->channels <= 0 || info->samplerate <= 0) return refuse(file, "no channels or no sample rate");
    // Binary mode stops the C runtime from altering sample bytes that happen to equal line ends.
    _setmode(descriptor, _O_BINARY);
    file->writing = true;
    file->rf64 = container == SF_FORMAT_RF64;
    file->formatTag = samples == SF_FORMAT_FLOAT ? kFormatFloat : kFormatPcm;
    file->bytesPerSample = samples == SF_FORMAT_PCM_16 ? 2 : samples == SF_FORMAT_PCM_24 ? 3 : 4;
    file->channels = info->channels;
    file->sampleRate = info->samplerate;
    // The header is written at once for zero frames; later calls rewrite it with the true sizes.
    file->dataStart = int64_t(header(file).size());
    if (!writeHeader(file)) return refuse(file, std::strerror(errno));
    return file;
}

sf_count_t sf_readf_float(SNDFILE* file, float* interleaved, sf_count_t frames) {
    if (file == nullptr || file->writing || frames < 0) return 0;
    // Limited to the frames still unread: with 150 in the file and 100 read, asking for 128 gives
    // 50.
    const int64_t count = std::min(frames, file->frames - file->framesRead);
    if (count <= 0) return 0;
    const int64_t frameBytes = int64_t(file->bytesPerSample) * file->channels;
    file->bytes.resize(size_t(count * frameBytes));
    // On a short read, framesRead is left unchanged and the call returns 0 with the error kept.
    if (!readExactly(file->descriptor, file->bytes.data(), count * frameBytes)) {
        file->error = "the WAV file cannot be read to its end";
        return 0;
    }
    for (int64_t i = 0; i < count * file->channels; ++i)
        interleaved[i] =
            sampleFrom(&file->bytes[size_t(i) * size_t(file->bytesPerSample)], file->formatTag, file->bytesPerSample);
    file->framesRead += count;
    return count;
}

sf_count_t sf_writef_float(SNDFILE* file, const float* interleaved, sf_count_t frames) {
    if (file == nullptr || !file->writing || frames <= 0) return 0;
    file->bytes.clear();
    // All frames are converted into bytes first and written in a single call; frames counts them
    // only once the whole write succeeds.
    for (int64_t i = 0; i < frames * file->channels; ++i) {
        const float value = interleaved[i];
        if (file->formatTag == kFormatFloat) {
            uint32_t word;
            std::memcpy(&word, &value, sizeof word);
            for (int b = 0; b < 4; ++b) file->bytes.push_back((unsigned char)(word >> (8 * b)));
            continue;
        }
        // Clipped to the full scale, as the libsndfile build is told to.
        const double scale = file->bytesPerSample == 2 ? 32767.0 : 8388607.0;
        const double clipped = std::isnan(value) ? 0.0 : std::clamp(double(value), -1.0, 1.0);
        const int32_t level = int32_t(std::lrint(clipped * scale));
        for (int b = 0; b < file->bytesPerSample; ++b)
            file->bytes.push_back((unsigned char)(uint32_t(level) >> (8 * b)));
    }
    if (!writeExactly(file->descriptor, file->bytes.data(), int64_t(file->bytes.size()))) {
        file->error = std::strerror(errno);
        return 0;
    }
    file->frames += frames;
    return frames;
}

int sf_command(SNDFILE* file, int command, void*, int) {
    if (file == nullptr) return 0;
    // Rewrites the header only for a file being written. SFC_SET_CLIPPING answers 1 because
    // writing always clips, and any other command answers 0.
    if (command == SFC_UPDATE_HEADER_NOW && file->writing) return writeHeader(file) ? 1 : 0;
    return command == SFC_SET_CLIPPING ? 1 : 0;
}

// Only a file with a stored error reports 1; a null file gives 0 even after a failed open.
int sf_error(SNDFILE* file) { return file != nullptr && !file->error.empty() ? 1 : SF_ERR_NO_ERROR; }

const char* sf_strerror(SNDFILE* file) {
    if (file == nullptr) return lastOpenError.c_str();
    return file->error.empty() ? "no error" : file->error.c_str();
}

// Every nonzero code maps to the same text.
const char* sf_error_number(int error) { return error == 0 ? "no error" : "the file could not be finished"; }

int sf_close(SNDFILE* file) {
    if (file == nullptr) return 0;
    int result = 0;
    // The final header rewrite makes the sizes match the frames written. The file is freed even
    // when this rewrite or the close fails, and 1 is returned in that case.
    if (file->writing && !writeHeader(file)) result = 1;
    if (file->closeDescriptor && _close(file->descriptor) != 0) result = 1;
    delete file;
    return result;
}
