// MIDI into a plug-in end to end: events from --cc, --program-change and a
// MIDI file reach the probe in the block they fall in, with the offset in it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "plughost_testing.h"
#include "smf_bytes.h"

namespace plughost::testing {
namespace {

// One event as the probe logged it, together with the block it was delivered in. delta is the
// offset within that block, so frame() is the absolute frame.
struct Delivered {
    long long blockStart;
    int blockFrames;
    int delta;
    int bytes[3];
    long long frame() const { return blockStart + delta; }
};

// Events the probe logged, each with the block processed right after it.
std::vector<Delivered> deliveries(const std::string& log) {
    // Events are held until the next "replacing" line, which gives their block's length and start.
    // Events after the last such line are dropped. For example, "event 488 176 7 100" followed by
    // "replacing 512 time 512" yields frame 1000.
    std::vector<Delivered> done, pending;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        Delivered event{};
        double position = 0;
        int frames = 0;
        if (std::sscanf(line.c_str(), "event %d %d %d %d", &event.delta, &event.bytes[0], &event.bytes[1],
                        &event.bytes[2]) == 4) {
            pending.push_back(event);
        } else if (std::sscanf(line.c_str(), "replacing %d time %lf", &frames, &position) == 2) {
            for (auto& e : pending) {
                e.blockStart = static_cast<long long>(position);
                e.blockFrames = frames;
                done.push_back(e);
            }
            pending.clear();
        }
    }
    return done;
}

class Midi : public ::testing::Test {
protected:
    TempFolder folder;
    // Handed to the probe through PLUGHOST_PROBE_LOG, and read back after each render.
    std::string log = folder.path("probe.log");

    std::vector<Delivered> render(std::vector<std::string> extra, const std::string& expectedErr = "") {
        // Two seconds of stereo silence at 44.1 kHz: frame 88199 is the last one, and 88200smp
        // lies past the end.
        writeAudio(folder.path("in.wav"), {std::vector<float>(88200, 0.0f), std::vector<float>(88200, 0.0f)}, 44100);
        std::vector<std::string> arguments = {"render", probePath(), folder.path("in.wav"), folder.path("out.wav")};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const Outcome run = runPlughost(arguments, {{{"PLUGHOST_PROBE_LOG", log}}});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, expectedErr);
        const std::string record = readText(log);
        // The probe must have told the host it wants MIDI.
        EXPECT_NE(record.find("wantMidi 1"), std::string::npos);
        return deliveries(record);
    }
};

TEST_F(Midi, ControlAndProgramChangesArriveBeforeTheirBlock) {
    // A clock time's colons are told apart from the one before the message.
    const auto events = render({"--cc", "1000smp:7=100", "--cc", "0:1=5", "--program-change", "0:00.5:2", "--cc",
                                "88199smp:10=127", "--cc", "88200smp:11=1"},
                               "plughost: note: 1 MIDI event falls after the end of the render (2.000 s), at 2.000 s, "
                               "and was not applied\n");
    // In time order; the last lies past the end of the file and is not sent.
    ASSERT_EQ(events.size(), 4u);
    // The program change at 0:00.5 is 0.5 s, or frame 22050, delivered in the block starting at
    // 22016 = 43 × 512. Frame 88199 falls in the block starting at 88064 = 172 × 512.
    const struct {
        long long frame;
        long long blockStart;
        int bytes[3];
    } expected[] = {
        {0, 0, {0xB0, 1, 5}},
        {1000, 512, {0xB0, 7, 100}},
        {22050, 22016, {0xC0, 2, 0}},
        {88199, 88064, {0xB0, 10, 127}},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].frame(), expected[i].frame);
        EXPECT_EQ(events[i].blockStart, expected[i].blockStart);
        // Every offset lies within its block.
        EXPECT_LT(events[i].delta, events[i].blockFrames);
        for (int b = 0; b < 3; ++b) EXPECT_EQ(events[i].bytes[b], expected[i].bytes[b]);
    }
}

TEST_F(Midi, AnEventOnAnAutomationPointStartsItsBlock) {
    // The automation point at frame 1000 starts a new block there, so the CC at the same frame
    // arrives with offset 0.
    const auto events = render({"--cc", "1000smp:7=100", "--automate", "Level@1000smp=0.3"});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].blockStart, 1000);
    EXPECT_EQ(events[0].delta, 0);
}

TEST_F(Midi, EventsAfterTheEndAreNoted) {
    // Level@100 and 100s both mean 100 seconds, past the 2 s file, while "1:7=2" is one second,
    // frame 44100. The note reports the earliest of the dropped items.
    const auto events = render({"--automate", "Level@100=0.3", "--cc", "100s:7=1", "--cc", "1:7=2"},
                               "plughost: note: 1 automation point and 1 MIDI event fall after the end of the render "
                               "(2.000 s), the first at 100.000 s, and were not applied\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].frame(), 44100);
}

TEST_F(Midi, MidiFileEventsFollowItsTempoMap) {
    const Bytes bytes = twoTempoFile();
    // The two-tempo file is written as raw bytes for --midi-file to read.
    std::ofstream(folder.path("song.mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // At 44.1 kHz its events fall at 0.5 s, 1.25 s and 1.5 s, which are frames 22050, 55125 and
    // 66150. With blocks of 1000, the last of these is delivered in the block starting at 66000.
    const auto events = render({"--midi-file", folder.path("song.mid"), "--block", "1000"});
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].frame(), 22050);
    EXPECT_EQ(events[0].bytes[0], 0x90);
    EXPECT_EQ(events[0].bytes[2], 100);
    EXPECT_EQ(events[1].frame(), 55125);
    EXPECT_EQ(events[1].bytes[0], 0x90);
    EXPECT_EQ(events[1].bytes[2], 0);
    EXPECT_EQ(events[2].frame(), 66150);
    EXPECT_EQ(events[2].blockStart, 66000);
    EXPECT_EQ(events[2].bytes[0], 0xB0);
    EXPECT_EQ(events[2].bytes[1], 7);
    EXPECT_EQ(events[2].bytes[2], 99);
}

}  // namespace
}  // namespace plughost::testing
