/*
 * Reads Standard MIDI Files of format 0 or 1 into messages timed in seconds. parseMidiFile checks
 * the header, has readTrack decode each MTrk chunk into channel messages with absolute ticks while
 * collecting tempo events, merges all tracks by tick, then converts ticks to seconds through the
 * tempo map or a fixed SMPTE rate. ByteReader bounds every read to one chunk and throws Failure
 * naming the file and byte offset. readMidiFile only checks the path and loads the bytes.
 */
#include "midi/midi_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/errors.h"
#include "cli/text.h"

namespace plughost {

namespace {

// Reads big-endian numbers and variable-length quantities from a span of
// bytes, failing with the file's name when it runs out.
class ByteReader {
public:
    // Keeps references to bytes and name, so both must outlive the reader; end is an exclusive
    // offset into bytes.
    ByteReader(const std::vector<uint8_t>& bytes, std::size_t begin, std::size_t end, const std::string& name)
        : bytes(bytes), position(begin), end(end), name(name) {}

    bool atEnd() const { return position >= end; }
    std::size_t offset() const { return position; }

    uint8_t byte() {
        if (position >= end) fail("ends in the middle of an event");
        return bytes[position++];
    }
    uint8_t peek() const { return bytes[position]; }
    // Big-endian: number(2) on the bytes 0x01 0xE0 gives 480.
    uint32_t number(int size) {
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) value = (value << 8) | byte();
        return value;
    }
    // At most four bytes of seven bits each.
    uint32_t variableLength() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t next = byte();
            value = (value << 7) | (next & 0x7F);
            if ((next & 0x80) == 0) return value;
        }
        fail("has a variable-length number longer than four bytes");
    }
    void skip(uint32_t count) {
        // Comparing with end - position rather than position + count cannot overflow.
        if (count > end - position) fail("ends in the middle of an event");
        position += count;
    }
    [[noreturn]] void fail(const std::string& what) const {
        throw Failure("MIDI file " + inQuotes(name) + " " + what + " (at byte " + std::to_string(position) + ")");
    }

private:
    const std::vector<uint8_t>& bytes;
    std::size_t position;
    std::size_t end;
    const std::string& name;
};

struct TickedMessage {
    uint64_t tick;
    int track;
    std::size_t order;
    MidiMessage message;
};

struct TempoChange {
    uint64_t tick;
    uint32_t microsecondsPerQuarter;
};

int dataBytesOf(uint8_t status) {
    const uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Delta times accumulate into tick, so each message carries its absolute tick in the track.
// runningStatus lets a data byte start an event; meta events keep it, system exclusive clears it.
void readTrack(ByteReader& reader, int track, std::vector<TickedMessage>& messages, std::vector<TempoChange>& tempos) {
    uint64_t tick = 0;
    uint8_t runningStatus = 0;
    while (!reader.atEnd()) {
        tick += reader.variableLength();
        // A data byte is not consumed here; it is read below as the first data byte of the
        // running-status message.
        uint8_t status = reader.peek();
        if (status < 0x80) {
            // Running status: the data byte belongs to the last channel message.
            if (runningStatus == 0) reader.fail("has a data byte where an event should start");
            status = runningStatus;
        } else {
            reader.byte();
        }
        if (status == 0xFF) {
            const uint8_t type = reader.byte();
            const uint32_t length = reader.variableLength();
            // Only a three-byte tempo event is read, and a tempo of 0 is ignored; other meta
            // events are skipped by their length.
            if (type == 0x51 && length == 3) {
                const uint32_t tempo = reader.number(3);
                if (tempo > 0) tempos.push_back({tick, tempo});
            } else {
                reader.skip(length);
            }
            // End of track stops reading even if chunk bytes remain.
            if (type == 0x2F) return;  // end of track
            continue;
        }
        if (status == 0xF0 || status == 0xF7) {
            reader.skip(reader.variableLength());
            runningStatus = 0;
            continue;
        }
        // Status bytes F1 to FE are refused.
        if (status > 0xF0) reader.fail("has a system message that does not belong in a file");
        runningStatus = status;
        // order is the message's index, which with track and tick gives the sort below a total
        // order.
        TickedMessage timed{tick, track, messages.size(), {}};
        timed.message.bytes[0] = status;
        for (int i = 0; i < dataBytesOf(status); ++i) {
            const uint8_t data = reader.byte();
            if (data > 0x7F) reader.fail("has a data byte above 127");
            timed.message.bytes[1 + i] = data;
        }
        messages.push_back(timed);
    }
}

}  // namespace

std::vector<TimedMidiMessage> parseMidiFile(const std::vector<uint8_t>& bytes, const std::string& name) {
    ByteReader header(bytes, 0, bytes.size(), name);
    // Fewer than 14 bytes cannot hold the header chunk.
    if (bytes.size() < 14 || header.number(4) != 0x4D546864)  // "MThd"
        header.fail("is not a Standard MIDI File");
    const uint32_t headerLength = header.number(4);
    if (headerLength < 6) header.fail("has a header that is too short");
    const uint32_t format = header.number(2);
    const uint32_t trackCount = header.number(2);
    const uint32_t division = header.number(2);
    // Header bytes beyond the six read are skipped.
    header.skip(headerLength - 6);
    if (format > 1) header.fail("is of format " + std::to_string(format) + "; only formats 0 and 1 are read");
    if (division == 0) header.fail("has a time division of 0");

    std::vector<TickedMessage> messages;
    std::vector<TempoChange> tempos;
    int track = 0;
    // Chunks are read until trackCount MTrk chunks are found or the bytes run out; other chunk
    // types do not count, and a chunk longer than the remaining bytes fails in skip.
    while (!header.atEnd() && track < static_cast<int>(trackCount)) {
        const uint32_t type = header.number(4);
        const uint32_t length = header.number(4);
        const std::size_t begin = header.offset();
        header.skip(length);
        if (type != 0x4D54726B) continue;  // chunks other than "MTrk" are skipped
        ByteReader reader(bytes, begin, begin + length, name);
        readTrack(reader, track++, messages, tempos);
    }
    if (track < static_cast<int>(trackCount))
        header.fail("has " + std::to_string(track) + " of its " + std::to_string(trackCount) + " tracks");

    // Equal ticks go to the lower track, then to the earlier message within that track.
    std::stable_sort(messages.begin(), messages.end(), [](const TickedMessage& a, const TickedMessage& b) {
        return a.tick < b.tick ||
               (a.tick == b.tick && (a.track < b.track || (a.track == b.track && a.order < b.order)));
    });
    // Tempo events at equal ticks keep track order.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });

    // Ticks to seconds: by the tempo map, or by a fixed SMPTE frame rate.
    const bool smpte = (division & 0x8000) != 0;
    double smpteSecondsPerTick = 0.0;
    if (smpte) {
        // The high byte holds the frame rate negated as a signed byte. Example: division 0xE728
        // gives 25 frames of 40 ticks, so 1/(25*40) = 0.001 s per tick; 29 is taken as 30000/1001
        // frames per second.
        const int framesPerSecond = -static_cast<int8_t>(division >> 8);
        const int ticksPerFrame = division & 0xFF;
        if (framesPerSecond <= 0 || ticksPerFrame == 0) header.fail("has an invalid SMPTE time division");
        const double rate = framesPerSecond == 29 ? 30000.0 / 1001.0 : framesPerSecond;
        smpteSecondsPerTick = 1.0 / (rate * ticksPerFrame);
    }
    std::vector<TimedMidiMessage> result;
    result.reserve(messages.size());
    std::size_t nextTempo = 0;
    uint64_t tempoTick = 0;
    double tempoSeconds = 0.0;
    // Example: division 480 with no tempo event puts tick 960 at 1.0 s.
    double secondsPerTick = 0.5 / division;  // 120 beats per minute until a tempo event
    for (const auto& timed : messages) {
        double seconds = 0.0;
        if (smpte) {
            seconds = static_cast<double>(timed.tick) * smpteSecondsPerTick;
        } else {
            // Messages come in tick order, so the tempo map is walked once: each tempo passed adds
            // the seconds up to its tick at the old rate. Example: division 480, tempo 250000 at
            // tick 480, message at tick 960: 0.5 + 480 × 0.25/480 = 0.75 s.
            while (nextTempo < tempos.size() && tempos[nextTempo].tick <= timed.tick) {
                tempoSeconds += static_cast<double>(tempos[nextTempo].tick - tempoTick) * secondsPerTick;
                tempoTick = tempos[nextTempo].tick;
                secondsPerTick = tempos[nextTempo].microsecondsPerQuarter * 1e-6 / division;
                ++nextTempo;
            }
            seconds = tempoSeconds + static_cast<double>(timed.tick - tempoTick) * secondsPerTick;
        }
        result.push_back({{seconds, true}, timed.message});
    }
    return result;
}

std::vector<TimedMidiMessage> readMidiFile(const std::string& path) {
    std::error_code error;
    // This overload does not throw; a missing path is neither a folder nor existing, so the order
    // of the checks decides which message is given.
    const auto status = std::filesystem::status(path, error);
    if (std::filesystem::is_directory(status)) throw Failure("MIDI file " + inQuotes(path) + " is a folder");
    if (!std::filesystem::exists(status)) throw Failure("MIDI file " + inQuotes(path) + " does not exist");
    if (!std::filesystem::is_regular_file(status))
        throw Failure("MIDI file " + inQuotes(path) + " is not a regular file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw Failure("cannot read MIDI file " + inQuotes(path));
    // The whole file is read into memory; bad() catches a read error partway through.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw Failure("cannot read MIDI file " + inQuotes(path));
    return parseMidiFile(bytes, path);
}

}  // namespace plughost
