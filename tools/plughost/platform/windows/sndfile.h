// plughost's audio files on Windows: the part of libsndfile's interface
// that audio_file.cpp uses, for WAV alone (RIFF, and RF64 past 4 GiB): 32-bit
// float and 16, 24 and 32-bit PCM samples read, 32-bit float and 16 and
// 24-bit PCM written. Other containers are named so that audio_file.cpp
// builds, and opening them fails with a reason.
#pragma once

#include <cstdint>

using sf_count_t = int64_t;
constexpr sf_count_t SF_COUNT_MAX = INT64_MAX;

struct SF_INFO {
    sf_count_t frames = 0;
    int samplerate = 0;
    int channels = 0;
    int format = 0;
    int sections = 0;
    int seekable = 0;
};

struct SNDFILE;

enum {
    SF_FORMAT_WAV = 0x010000,
    SF_FORMAT_AIFF = 0x020000,
    SF_FORMAT_RAW = 0x040000,
    SF_FORMAT_FLAC = 0x170000,
    SF_FORMAT_OGG = 0x200000,
    SF_FORMAT_RF64 = 0x220000,
    SF_FORMAT_PCM_16 = 0x0002,
    SF_FORMAT_PCM_24 = 0x0003,
    SF_FORMAT_PCM_32 = 0x0004,
    SF_FORMAT_FLOAT = 0x0006,
    SF_FORMAT_VORBIS = 0x0060,
    SF_FORMAT_SUBMASK = 0x0000FFFF,
    SF_FORMAT_TYPEMASK = 0x0FFF0000,
    SF_ENDIAN_LITTLE = 0x10000000,
};

enum { SFM_READ = 0x10, SFM_WRITE = 0x20 };
enum { SF_FALSE = 0, SF_TRUE = 1 };
enum { SF_ERR_NO_ERROR = 0 };
// SFC_RF64_AUTO_DOWNGRADE is accepted and does nothing here: RF64 stays.
enum { SFC_UPDATE_HEADER_NOW = 0x1060, SFC_SET_CLIPPING = 0x10C0, SFC_RF64_AUTO_DOWNGRADE = 0x1210 };
enum {
    SF_STR_TITLE = 0x01,
    SF_STR_COPYRIGHT = 0x02,
    SF_STR_SOFTWARE = 0x03,
    SF_STR_ARTIST = 0x04,
    SF_STR_COMMENT = 0x05,
    SF_STR_DATE = 0x06,
    SF_STR_ALBUM = 0x07,
    SF_STR_LICENSE = 0x08,
    SF_STR_TRACKNUMBER = 0x09,
    SF_STR_GENRE = 0x10,
};

// Each returns what its libsndfile namesake does; a file that cannot be
// opened gives null, with the reason from sf_strerror(nullptr).
SNDFILE* sf_open(const char* path, int mode, SF_INFO* info);
// Reading from the descriptor's start (it must be seekable) or writing; the
// descriptor is closed with the file when closeDescriptor.
SNDFILE* sf_open_fd(int descriptor, int mode, SF_INFO* info, int closeDescriptor);
sf_count_t sf_readf_float(SNDFILE* file, float* interleaved, sf_count_t frames);
sf_count_t sf_writef_float(SNDFILE* file, const float* interleaved, sf_count_t frames);
int sf_command(SNDFILE* file, int command, void* data, int size);
int sf_error(SNDFILE* file);
const char* sf_strerror(SNDFILE* file);
const char* sf_error_number(int error);
int sf_close(SNDFILE* file);
// Text tags are not kept here: none is read, and setting one does nothing.
inline const char* sf_get_string(SNDFILE*, int) { return nullptr; }
inline int sf_set_string(SNDFILE*, int, const char*) { return 1; }
