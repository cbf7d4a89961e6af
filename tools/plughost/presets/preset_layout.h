// The layout of the program (.fxp) and bank (.fxb) files VST 2 hosts share.
// Plug-ins never see these files (they get values or a chunk through the
// dispatcher), so the layout is the host's own and lives here rather than in
// the interface header. Every field is big-endian; sizes are in bytes.
#pragma once

#include <cstddef>

namespace plughost::preset_layout {

// Every file starts with this magic and the size of the rest of the file.
constexpr char kFileMagic[] = "CcnK";

// The kind of record that follows.
constexpr char kProgramWithValues[] = "FxCk";
constexpr char kProgramWithChunk[] = "FPCh";
constexpr char kBankWithValues[] = "FxBk";
constexpr char kBankWithChunk[] = "FBCh";

constexpr std::size_t kMagicSize = 4;
constexpr std::size_t kFieldSize = 4;
// magic, byte size, kind, format version, plug-in ID, plug-in version, and
// the count of parameters (programs) or programs (banks)
constexpr std::size_t kCommonHeaderSize = 7 * kFieldSize;

// Programs: the common header, then the program's name, zero-terminated.
constexpr std::size_t kProgramNameSize = 28;
constexpr std::size_t kProgramHeaderSize = kCommonHeaderSize + kProgramNameSize;

// Banks: the common header, then 128 reserved bytes; from format version 2
// the first 4 of them hold the current program.
constexpr std::size_t kBankReservedSize = 128;
constexpr std::size_t kBankHeaderSize = kCommonHeaderSize + kBankReservedSize;

// Then either a 32-bit float per parameter (a bank: a whole program record
// per program) or a 32-bit chunk size and the chunk.
constexpr std::size_t kValueSize = 4;
constexpr std::size_t kChunkSizeSize = 4;

// The format versions plughost writes: banks with the current program.
constexpr int kProgramFormatVersion = 1;
constexpr int kBankFormatVersion = 2;

}  // namespace plughost::preset_layout
