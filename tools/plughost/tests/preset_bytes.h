// Builds program and bank file bytes for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace plughost::testing {

// The layout, written out here apart from plughost's own: big-endian 32-bit
// fields. A record is 'CcnK', the byte size of the rest, the kind, the format
// version, the plug-in's ID and version and a count; then a program's 28-byte
// name and its values (or chunk size and chunk), or a bank's 128 reserved
// bytes (from version 2 the current program first) and its programs (or
// chunk size and chunk).
struct FileBytes {
    std::string bytes;
    FileBytes& raw(const std::string& text) {
        bytes += text;
        return *this;
    }
    FileBytes& u32(uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
        return *this;
    }
    FileBytes& f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    FileBytes& name(const std::string& text) {
        std::string field = text;
        field.resize(28, '\0');
        return raw(field);
    }
};

inline uint32_t fourCC(const char* text) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

inline std::string record(const std::string& kind, int formatVersion, uint32_t id, uint32_t version, uint32_t count,
                          const std::string& body) {
    FileBytes rest;
    rest.raw(kind).u32(uint32_t(formatVersion)).u32(id).u32(version).u32(count).raw(body);
    return FileBytes().raw("CcnK").u32(uint32_t(rest.bytes.size())).raw(rest.bytes).bytes;
}

inline std::string programBody(const std::string& name, const std::vector<float>& values) {
    FileBytes body;
    body.name(name);
    for (float value : values) body.f32(value);
    return body.bytes;
}

}  // namespace plughost::testing
