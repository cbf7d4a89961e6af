// Builds Standard MIDI File bytes for tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace plughost::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes smfHeader(int format, int tracks, int division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            0,
            static_cast<uint8_t>(format),
            0,
            static_cast<uint8_t>(tracks),
            static_cast<uint8_t>(division >> 8),
            static_cast<uint8_t>(division & 0xFF)};
}

// A track chunk around raw event bytes (delta times included).
inline Bytes smfTrack(std::initializer_list<uint8_t> events) {
    const auto size = static_cast<uint32_t>(events.size());
    Bytes track(8 + events.size());
    const uint8_t header[8] = {'M',
                               'T',
                               'r',
                               'k',
                               static_cast<uint8_t>(size >> 24),
                               static_cast<uint8_t>(size >> 16),
                               static_cast<uint8_t>(size >> 8),
                               static_cast<uint8_t>(size)};
    std::copy(header, header + 8, track.begin());
    std::copy(events.begin(), events.end(), track.begin() + 8);
    return track;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Quarter notes at 96 ticks; 120 BPM for two quarters (1 s), then 240 BPM.
// Track 1: note on at tick 96 (0.5 s), its note off by running status at
// tick 288 (1.25 s), a system exclusive and a text event that are skipped,
// then controller 7 = 99 at tick 384 (1.5 s).
inline Bytes twoTempoFile() {
    const Bytes tempoTrack = smfTrack({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,        // 500000 us per quarter
                                       0x81, 0x40, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // tick 192: 250000
                                       0x00, 0xFF, 0x2F, 0x00});
    const Bytes noteTrack = smfTrack({0x60, 0x90, 0x3C, 0x64,             // tick 96: note on
                                      0x81, 0x40, 0x3C, 0x00,             // tick 288: running status, velocity 0
                                      0x00, 0xF0, 0x02, 0x01, 0xF7,       // system exclusive
                                      0x00, 0xFF, 0x01, 0x02, 'h',  'i',  // text
                                      0x60, 0xB0, 0x07, 0x63,             // tick 384: controller 7 = 99
                                      0x00, 0xFF, 0x2F, 0x00});
    return smfHeader(1, 2, 96) + tempoTrack + noteTrack;
}

}  // namespace plughost::testing
