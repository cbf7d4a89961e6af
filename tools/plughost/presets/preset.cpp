/*
 * Reads, writes and applies presets in three forms: text lines, program and bank records in the
 * layout of preset_layout.h, and a program of the plug-in given by name. savePreset picks the form
 * by extension; for .fxp and .fxb, RecordWriter builds big-endian records, with the plug-in's
 * chunk when its flags say it keeps one. writeWhole then renames a temporary file into place.
 * readPreset turns a path that neither exists nor ends in .fxp or .fxb into the named form;
 * otherwise it reads the whole file and passes it to readProgramOrBank or readText depending on
 * its bytes. RecordReader checks every field against the bytes really present. applyPreset checks
 * the resulting Preset against the plug-in (ID, chunk flag, counts) before setting names, values
 * or a chunk.
 */
#include "presets/preset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "cli/errors.h"
#include "cli/text.h"
#include "formats/lv2/lv2_bridge.h"
#include "platform/pending_output.h"
#include "plugin/plugin.h"
#include "plugin/plugin_report.h"
#include "presets/preset_layout.h"

namespace plughost {

namespace fs = std::filesystem;
using namespace preset_layout;

namespace {

constexpr const char* kTextHeader = "# plughost preset 1";
// Files are read whole; one past this is no preset but a mistake.
constexpr std::uintmax_t kMaxFileSize = std::uintmax_t(1) << 30;
// The largest chunk taken from a plug-in; it must fit the file's size field.
constexpr VstIntPtr kMaxChunkSize = VstIntPtr(1) << 30;

// This flag decides both whether saves take the plug-in's chunk and whether chunk presets are
// accepted for it.
bool keepsChunks(const Plugin& plugin) { return (plugin.effect()->flags & effFlagsProgramChunks) != 0; }

// Nine significant digits let a float read back unchanged.
std::string numberText(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", double(value));
    return text;
}

// Used only in error messages about plug-in IDs.
std::string idText(int32_t id) { return "ID '" + fourCharacters(id) + "'"; }

// Written beside its place under a name of this save's own and renamed into
// it, so no reader ever sees half a file.
void writeWhole(const std::string& path, const std::string& bytes) {
    // The temporary lives in the target's own folder under a dotted, randomly numbered name, e.g.
    // "a.fxp" becomes ".a.fxp.<number>.part", so two saves to one path do not share a temporary.
    const fs::path target(path);
    const fs::path temporary = target.parent_path() / ("." + target.filename().string() + "." +
                                                       std::to_string(std::random_device{}()) + ".part");
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing before checking makes an error while flushing the last buffered bytes count as a
        // failed write.
        out.close();
        written = !out.fail();
    }
    std::error_code error;
    // On a failed write or replacement the temporary is removed (its own error ignored), and the
    // Failure names the target path.
    if (!written || !replaceFile(temporary.string(), target.string())) {
        fs::remove(temporary, error);
        throw Failure("cannot write " + inQuotes(path));
    }
}

std::string readWhole(const std::string& path) {
    std::error_code error;
    // A size error is not thrown here; the check below reports it as an unreadable preset, and the
    // 1 GiB limit applies only when the size is known.
    const std::uintmax_t size = fs::file_size(path, error);
    if (!error && size > kMaxFileSize)
        throw Failure("preset " + inQuotes(path) + " is larger than 1 GiB: no preset file");
    std::ifstream in(path, std::ios::binary);
    if (error || !in) throw Failure("cannot read preset " + inQuotes(path));
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a read error fails here; an empty file gives an empty string, which the callers then
    // reject or treat as text with no lines.
    if (in.bad()) throw Failure("cannot read preset " + inQuotes(path));
    return bytes.str();
}

// ---- Writing program and bank records

class RecordWriter {
public:
    // Opens a record; its byte size is filled in by end.
    std::size_t begin(const char* kind, int32_t formatVersion, const Plugin& plugin, int32_t count) {
        // The record's start offset is returned so that end can patch its size field later; nested
        // program records in a bank each keep their own start.
        const std::size_t start = bytes.size();
        tag(kFileMagic);
        // A placeholder for the byte size, which end overwrites.
        u32(0);
        tag(kind);
        u32(uint32_t(formatVersion));
        u32(uint32_t(plugin.effect()->uniqueID));
        u32(uint32_t(plugin.effect()->version));
        u32(uint32_t(count));
        return start;
    }
    void end(std::size_t start) {
        // The size counts everything after the magic and the size field. For example, a program
        // with two values is 28 header bytes + 28 name bytes + 8 value bytes = 64 bytes, so the
        // size is 64 - 4 - 4 = 56.
        const uint32_t size = uint32_t(bytes.size() - start - kMagicSize - kFieldSize);
        // Written big-endian into the four placeholder bytes.
        for (std::size_t i = 0; i < kFieldSize; ++i)
            bytes[start + kMagicSize + i] = char((size >> (24 - 8 * i)) & 0xff);
    }
    // Exactly four bytes, leaving out the constants' terminating zero.
    void tag(const char* fourChars) { bytes.append(fourChars, kMagicSize); }
    void u32(uint32_t value) {
        // Big-endian: the most significant byte first.
        for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
    }
    void f32(float value) {
        uint32_t bits;
        // The float's bit pattern is copied as is into a 32-bit field.
        std::memcpy(&bits, &value, sizeof bits);
        u32(bits);
    }
    // Cut to leave room for the terminator, zero-filled.
    void name(const std::string& text) {
        // A 40-character name keeps 27 characters and 1 zero byte; a 5-character name is padded
        // with 23 zeros, so the field is always 28 bytes.
        std::string field = text.substr(0, kProgramNameSize - 1);
        field.resize(kProgramNameSize, '\0');
        bytes += field;
    }
    void chunk(const std::vector<unsigned char>& data) {
        // A 32-bit length, then the bytes; kMaxChunkSize keeps the length within the field.
        u32(uint32_t(data.size()));
        bytes.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    void zeros(std::size_t count) { bytes.append(count, '\0'); }

    std::string bytes;
};

std::vector<unsigned char> chunkOf(Plugin& plugin, bool program) {
    void* data = nullptr;
    // Index 1 asks for the current program's chunk, 0 for the whole bank's; the plug-in returns
    // the size and points `data` at its own buffer, whose bytes are copied at once.
    const VstIntPtr size = plugin.dispatch(effGetChunk, program ? 1 : 0, 0, &data);
    // A negative size, a size over 1 GiB, or a positive size at a null pointer ends the save; size
    // 0 gives an empty chunk.
    if (size < 0 || size > kMaxChunkSize || (size > 0 && data == nullptr))
        throw Failure("plug-in " + inQuotes(plugin.displayName()) + " gave a chunk of " + std::to_string(size) +
                      " bytes" + (data == nullptr ? " at null" : "") + "; no preset written");
    const auto* begin = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(begin, begin + size);
}

// A parameter's value as a preset stores it. Values are 0 to 1 by the
// interface, and the readers refuse others; a plug-in that reports one
// outside (or NaN) would otherwise leave a file nobody can load.
float storedValue(Plugin& plugin, int index) {
    const float value = plugin.getParameter(index);
    // The negated comparison catches negatives and NaN alike (any comparison with NaN is false):
    // -0.2 and NaN store 0, and 1.3 stores 1.
    if (!(value >= 0.0f)) return 0.0f;
    return value > 1.0f ? 1.0f : value;
}

// The current program as a program record.
void writeProgram(RecordWriter& out, Plugin& plugin, bool withChunk) {
    // For a program record the count field is the number of parameters.
    const std::size_t start = out.begin(withChunk ? kProgramWithChunk : kProgramWithValues, kProgramFormatVersion,
                                        plugin, plugin.parameterCount());
    // The name is the current program's, as effGetProgramName reports it.
    out.name(plugin.text(effGetProgramName));
    if (withChunk) {
        out.chunk(chunkOf(plugin, true));
    } else {
        for (int index = 0; index < plugin.parameterCount(); ++index) out.f32(storedValue(plugin, index));
    }
    out.end(start);
}

void writeBank(RecordWriter& out, Plugin& plugin, bool withChunk) {
    const VstIntPtr answer = plugin.dispatch(effGetProgram);
    // The reported program is used only when it lies within 0..programCount-1; otherwise 0 is
    // written.
    const int current = answer >= 0 && answer < plugin.programCount() ? int(answer) : 0;
    const std::size_t start =
        out.begin(withChunk ? kBankWithChunk : kBankWithValues, kBankFormatVersion, plugin, plugin.programCount());
    // Format version 2: the first 4 of the 128 reserved bytes hold the current program, and the
    // other 124 stay zero.
    out.u32(uint32_t(current));
    out.zeros(kBankReservedSize - kFieldSize);
    if (withChunk) {
        out.chunk(chunkOf(plugin, false));
    } else {
        // The values form selects each program in turn and writes it as a nested program record,
        // so the plug-in's selection changes during the save; afterwards the remembered program is
        // selected again, unless there are no programs.
        for (int program = 0; program < plugin.programCount(); ++program) {
            plugin.selectProgram(program);
            writeProgram(out, plugin, false);
        }
        if (plugin.programCount() > 0) plugin.selectProgram(current);
    }
    out.end(start);
}

// Same header and line layout that readText accepts; values are clamped by storedValue, so the
// file always reads back.
std::string textPreset(Plugin& plugin) {
    std::ostringstream out;
    out << kTextHeader << "\n# plug-in " << plugin.displayName() << ", unique ID "
        << fourCharacters(plugin.effect()->uniqueID) << "\n# index value name\n";
    for (int index = 0; index < plugin.parameterCount(); ++index) {
        out << index << ' ' << numberText(storedValue(plugin, index)) << ' ' << plugin.parameterName(index) << '\n';
    }
    return out.str();
}

// ---- Reading program and bank records

// Reads fields in order; every read is checked against the bytes the file
// really has, so no size field is trusted before it is.
class RecordReader {
public:
    // Holds references only: the byte string and path must outlive the reader.
    RecordReader(const std::string& bytes, const std::string& path) : bytes(bytes), path(path) {}

    [[noreturn]] void fail(const std::string& what) const { throw Failure("preset " + inQuotes(path) + ": " + what); }

    // `at` never passes bytes.size(), because every advance follows a need or a size check, so
    // this cannot underflow.
    std::size_t remaining() const { return bytes.size() - at; }
    void need(std::size_t count, const std::string& what) const {
        // The message names the field being read and the file's full size.
        if (remaining() < count) fail("the file ends inside " + what + " (" + std::to_string(bytes.size()) + " bytes)");
    }
    std::string tag(const std::string& what) {
        need(kMagicSize, what);
        at += kMagicSize;
        return bytes.substr(at - kMagicSize, kMagicSize);
    }
    uint32_t u32(const std::string& what) {
        need(kFieldSize, what);
        uint32_t value = 0;
        // Big-endian assembly; the cast to unsigned char keeps bytes of 0x80 and above from
        // sign-extending.
        for (std::size_t i = 0; i < kFieldSize; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        at += kFieldSize;
        return value;
    }
    // The bits are reinterpreted as signed, e.g. bytes FF FF FF FF read as -1.
    int32_t i32(const std::string& what) { return static_cast<int32_t>(u32(what)); }
    float f32(const std::string& what) {
        const uint32_t bits = u32(what);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string name(const std::string& what) {
        need(kProgramNameSize, what);
        std::string field = bytes.substr(at, kProgramNameSize);
        at += kProgramNameSize;
        // The name ends at the first zero; a field with no zero keeps all 28 bytes.
        return field.substr(0, field.find('\0'));
    }
    void skip(std::size_t count, const std::string& what) {
        need(count, what);
        at += count;
    }
    std::vector<unsigned char> chunk() {
        const uint32_t size = u32("the chunk size");
        // The size is compared with what remains rather than added to `at`, so a huge size cannot
        // wrap around before the check.
        if (size > remaining())
            fail("its chunk of " + std::to_string(size) + " bytes runs past the end of the file (" +
                 std::to_string(remaining()) + " bytes follow)");
        const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        at += size;
        return std::vector<unsigned char>(begin, begin + size);
    }

private:
    const std::string& bytes;
    const std::string& path;
    std::size_t at = 0;
};

struct RecordHeader {
    std::string kind;
    int32_t version;
    int32_t pluginId;
    int32_t count;
};

RecordHeader readHeader(RecordReader& in, const std::string& what) {
    // `what` is appended to every message, e.g. " of program 3" for a record nested in a bank.
    const std::string header = "the header" + what;
    if (in.tag(header) != kFileMagic)
        in.fail("it does not start with " + std::string(kFileMagic) + what + ": no program or bank file");
    in.u32(header);  // the byte size: every read is checked against the file's real size instead
    RecordHeader record;
    record.kind = in.tag(header);
    record.version = in.i32(header);
    // Only versions 1 and 2 are read; any other fails before the rest of the header.
    if (record.version != 1 && record.version != 2)
        in.fail("format version " + std::to_string(record.version) + what + " (plughost reads 1 and 2)");
    record.pluginId = in.i32(header);
    in.i32(header);  // the plug-in's version: an older one's presets load too
    // Its meaning depends on the kind: parameters for a program record, programs for a bank.
    record.count = in.i32(header);
    return record;
}

std::vector<float> readValues(RecordReader& in, int32_t count, const std::string& what) {
    const std::string values = std::to_string(count) + " parameter values" + what;
    if (count < 0) in.fail("it gives " + values);
    // The whole value block must be present before the vector is allocated, so a huge count in a
    // short file fails without a large allocation; e.g. a count of 1000 with 100 bytes left fails
    // here.
    in.need(std::size_t(count) * kValueSize, "its " + values);
    std::vector<float> result(static_cast<std::size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        const float value = in.f32(values);
        // The negated form rejects NaN as well as values outside 0..1.
        if (!(value >= 0.0f && value <= 1.0f))
            in.fail("parameter " + std::to_string(index) + what + " is " + numberText(value) +
                    ", not a value from 0 to 1");
        result[std::size_t(index)] = value;
    }
    return result;
}

Preset readProgramOrBank(const std::string& bytes, const std::string& path) {
    RecordReader in(bytes, path);
    const RecordHeader header = readHeader(in, "");
    Preset preset;
    preset.pluginId = header.pluginId;
    // In a program record the name follows the header directly.
    if (header.kind == kProgramWithValues || header.kind == kProgramWithChunk) {
        preset.parameterCount = header.count;
        preset.programs.push_back({in.name("the program name"), {}});
        if (header.kind == kProgramWithValues) {
            preset.form = Preset::Form::program;
            preset.programs[0].values = readValues(in, header.count, "");
        } else {
            preset.form = Preset::Form::programChunk;
            // The chunk forms leave programs[0].values empty.
            preset.chunk = in.chunk();
        }
        return preset;
    }
    if (header.kind != kBankWithValues && header.kind != kBankWithChunk)
        in.fail("its kind " + inQuotes(header.kind) + " is none of " + kProgramWithValues + ", " + kProgramWithChunk +
                ", " + kBankWithValues + " and " + kBankWithChunk);
    // A negative count is rejected before the size_t casts below.
    if (header.count < 0) in.fail("it gives " + std::to_string(header.count) + " programs");
    // Format version 1 keeps no current program: its 128 bytes are all reserved.
    in.need(kBankReservedSize, "the bank header");
    const int32_t current = in.i32("the bank header");
    in.skip(kBankReservedSize - kFieldSize, "the bank header");
    // In version 1 the field is read but ignored, so currentProgram stays empty and applyPreset
    // keeps the plug-in's own selection.
    if (header.version >= 2) {
        // In version 2 the current program must be one of the bank's, so a bank of 0 programs
        // always fails here.
        if (current < 0 || current >= header.count)
            in.fail("its current program " + std::to_string(current) + " is not one of its " +
                    std::to_string(header.count) + " programs");
        preset.currentProgram = current;
    }
    if (header.kind == kBankWithChunk) {
        preset.form = Preset::Form::bankChunk;
        preset.chunk = in.chunk();
        return preset;
    }
    preset.form = Preset::Form::bank;
    // Every program takes at least a header, so a count past that is caught
    // before anything is allocated for it.
    if (std::size_t(header.count) > in.remaining() / kProgramHeaderSize)
        in.fail("the file ends inside its " + std::to_string(header.count) + " programs (" +
                std::to_string(bytes.size()) + " bytes)");
    for (int32_t program = 0; program < header.count; ++program) {
        const std::string what = " of program " + std::to_string(program);
        const RecordHeader record = readHeader(in, what);
        // A values bank may hold only values program records; nested chunk programs are refused.
        if (record.kind != kProgramWithValues)
            in.fail("program " + std::to_string(program) + " is a " + inQuotes(record.kind) + " record, not " +
                    kProgramWithValues);
        if (record.pluginId != header.pluginId)
            in.fail("program " + std::to_string(program) + " is for " + idText(record.pluginId) + ", the bank for " +
                    idText(header.pluginId));
        // Every program must have program 0's count, so parameterCount ends as that count, or
        // stays 0 for a bank with no programs.
        if (program > 0 && record.count != preset.parameterCount)
            in.fail("program " + std::to_string(program) + " has " + std::to_string(record.count) +
                    " parameters, program 0 " + std::to_string(preset.parameterCount));
        preset.parameterCount = record.count;
        PresetProgram entry;
        entry.name = in.name("the name" + what);
        entry.values = readValues(in, record.count, what);
        preset.programs.push_back(std::move(entry));
    }
    return preset;
}

std::vector<PresetValue> readText(const std::string& text, const std::string& path) {
    std::istringstream in(text);
    std::vector<PresetValue> values;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::size_t first = line.find_first_not_of(" \t\r");
        // Blank and '#' lines are skipped, but `number` still counts them, so errors give the
        // file's own line number.
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream fields(line);
        std::string indexText, valueText;
        // Only the first two fields are read; the optional name after them is ignored.
        fields >> indexText >> valueText;
        char* end = nullptr;
        long index = std::strtol(indexText.c_str(), &end, 10);
        // *end == '\0' requires the whole token to be a number, so "3x" fails; the range check
        // rejects "-1" and 100000 or more.
        bool indexOk = !indexText.empty() && *end == '\0' && index >= 0 && index < 100000;
        float value = std::strtof(valueText.c_str(), &end);
        // isfinite rejects "nan" and "inf", which strtof accepts.
        bool valueOk = !valueText.empty() && *end == '\0' && std::isfinite(value) && value >= 0.0f && value <= 1.0f;
        if (!indexOk || !valueOk)
            throw Failure("preset " + inQuotes(path) + " line " + std::to_string(number) +
                          ": expected an index and a value from 0 to 1");
        values.push_back({int(index), value});
    }
    return values;
}

// ---- Giving a preset to a plug-in

void setProgramName(Plugin& plugin, const std::string& name) {
    // Plug-ins copy up to their own field's size, which may exceed the name.
    std::vector<char> buffer(256, '\0');
    // At most 255 bytes are copied into the zeroed buffer, so it is always zero-terminated and has
    // room for any plug-in copying its own field size.
    std::memcpy(buffer.data(), name.data(), std::min(name.size(), buffer.size() - 1));
    plugin.dispatch(effSetProgramName, 0, 0, buffer.data());
}

void setValues(Plugin& plugin, const std::vector<float>& values) {
    // Index i gets values[i]; applyPreset has already checked the count against the plug-in.
    for (std::size_t index = 0; index < values.size(); ++index) plugin.setParameter(int(index), values[index]);
}

void setChunk(Plugin& plugin, const std::vector<unsigned char>& chunk, bool program) {
    // The plug-in gets a copy of its own: some write into what they are given.
    std::vector<unsigned char> copy = chunk;
    // An empty chunk is passed as a null pointer with size 0.
    plugin.dispatch(effSetChunk, program ? 1 : 0, VstIntPtr(copy.size()), copy.empty() ? nullptr : copy.data());
}

void applyText(Plugin& plugin, const std::vector<PresetValue>& values, const std::string& path) {
    for (const PresetValue& entry : values) {
        // Each entry is checked as it is reached, so entries before a failing one have already
        // been set.
        if (entry.index >= plugin.parameterCount())
            throw Failure("preset " + inQuotes(path) + " sets parameter " + std::to_string(entry.index) +
                          ", but plug-in " + inQuotes(plugin.displayName()) + " has " +
                          std::to_string(plugin.parameterCount()));
        plugin.setParameter(entry.index, entry.value);
    }
}

}  // namespace

std::optional<PresetFileKind> presetFileKind(const std::string& path) {
    // Lowercased first, so ".FXP" and ".Fxb" count too.
    const std::string extension = lowercase(fs::path(path).extension().string());
    if (extension == ".fxp") return PresetFileKind::program;
    if (extension == ".fxb") return PresetFileKind::bank;
    return std::nullopt;
}

void savePreset(Plugin& plugin, const std::string& path) {
    const auto kind = presetFileKind(path);
    // Names other than .fxp and .fxb get the text form.
    if (!kind) return writeWhole(path, textPreset(plugin));
    RecordWriter out;
    if (*kind == PresetFileKind::program)
        writeProgram(out, plugin, keepsChunks(plugin));
    else
        writeBank(out, plugin, keepsChunks(plugin));
    writeWhole(path, out.bytes);
}

// A program by its name, or by a URI its format gives it (an LV2 preset's).
void applyNamed(Plugin& plugin, const std::string& name) {
    std::string names;
    for (int program = 0; program < plugin.programCount(); ++program) {
        // Names are compared trimmed and ignoring case; a non-empty URI must match exactly; the
        // first program that matches is selected.
        const std::string programName = trim(plugin.programName(program));
        const std::string uri = plugin.format().programUri(program);
        if ((!uri.empty() && uri == name) || equalsIgnoringCase(programName, trim(name)))
            return plugin.selectProgram(program);
        names += (names.empty() ? "" : ", ") + programName;
    }
    // The message lists every program name, or says there are none.
    throw Failure("preset " + inQuotes(name) + " is no file, nor a " + plugin.format().programWord() + " of plug-in " +
                  inQuotes(plugin.displayName()) + (names.empty() ? " (it has none)" : " (it has: " + names + ")"));
}

Preset readPreset(const std::string& path) {
    std::error_code error;
    // A missing path ending in .fxp or .fxb is not taken as a program name: it goes on to
    // readWhole and fails as unreadable.
    if (!fs::exists(path, error) && !presetFileKind(path)) {
        Preset named;
        named.form = Preset::Form::named;
        named.name = path;
        return named;
    }
    const std::string bytes = readWhole(path);
    // Text presets have no zero bytes and never start with the magic.
    const bool binary = bytes.compare(0, kMagicSize, kFileMagic) == 0 || bytes.find('\0') != std::string::npos ||
                        presetFileKind(path).has_value();
    if (binary) return readProgramOrBank(bytes, path);
    Preset preset;
    // The form stays at its default, text.
    preset.textValues = readText(bytes, path);
    return preset;
}

void applyPreset(Plugin& plugin, const Preset& preset, const std::string& path) {
    // The text and named forms skip the ID and count checks below.
    if (preset.form == Preset::Form::text) return applyText(plugin, preset.textValues, path);
    if (preset.form == Preset::Form::named) return applyNamed(plugin, preset.name);
    const auto fail = [&](const std::string& what) { throw Failure("preset " + inQuotes(path) + ": " + what); };
    const std::string name = inQuotes(plugin.displayName());
    const int32_t id = plugin.effect()->uniqueID;
    if (preset.pluginId != id)
        fail("it is for the plug-in with " + idText(preset.pluginId) + ", not for " + name + " (" + idText(id) + ")");
    const bool chunkForm = preset.form == Preset::Form::programChunk || preset.form == Preset::Form::bankChunk;
    if (chunkForm && !keepsChunks(plugin))
        fail("it holds a chunk, but plug-in " + name + " keeps its programs as parameter values");
    // The count check is skipped when there are no programs, as in a bank of zero programs.
    if (!chunkForm && preset.parameterCount != plugin.parameterCount() && !preset.programs.empty())
        fail("it holds " + std::to_string(preset.parameterCount) + " parameter values, but plug-in " + name + " has " +
             std::to_string(plugin.parameterCount()) + " parameters");
    switch (preset.form) {
        case Preset::Form::program:
            setProgramName(plugin, preset.programs[0].name);
            setValues(plugin, preset.programs[0].values);
            break;
        case Preset::Form::programChunk:
            setChunk(plugin, preset.chunk, true);
            break;
        case Preset::Form::bankChunk:
            setChunk(plugin, preset.chunk, false);
            break;
        case Preset::Form::bank: {
            // A bank must hold exactly as many programs as the plug-in has.
            if (int(preset.programs.size()) != plugin.programCount())
                fail("it holds " + std::to_string(preset.programs.size()) + " programs, but plug-in " + name + " has " +
                     std::to_string(plugin.programCount()));
            // Read before the loop changes the selection, so a version 1 bank can restore it
            // afterwards.
            const VstIntPtr before = plugin.dispatch(effGetProgram);
            for (std::size_t program = 0; program < preset.programs.size(); ++program) {
                plugin.selectProgram(int(program));
                setProgramName(plugin, preset.programs[program].name);
                setValues(plugin, preset.programs[program].values);
            }
            // A bank without a current program leaves the one selected before.
            const int current =
                preset.currentProgram.value_or(before >= 0 && before < plugin.programCount() ? int(before) : 0);
            if (plugin.programCount() > 0) plugin.selectProgram(current);
            break;
        }
        // Both forms returned above; they are listed so the switch names every form.
        case Preset::Form::text:
        case Preset::Form::named:
            break;
    }
}

}  // namespace plughost
