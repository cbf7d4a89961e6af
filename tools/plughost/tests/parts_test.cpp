// The parts of plughost that need no plug-in: the MIDI file reader, times,
// the transport, parameter settings and the audio file writer's limits.
#include <gtest/gtest.h>

#include <cmath>

#include "audio_file.h"
#include "errors.h"
#include "plughost_testing.h"
#include "midi_file.h"
#include "parameter_value.h"
#include "smf_bytes.h"
#include "time_position.h"
#include "transport.h"

namespace plughost {
namespace {

using testing::Bytes;
using testing::smfHeader;
using testing::smfTrack;
using testing::operator+;

TEST(MidiFile, ReadsTracksMergedInTimeThroughTheTempoMap) {
    const auto messages = parseMidiFile(testing::twoTempoFile(), "song.mid");
    ASSERT_EQ(messages.size(), 3u);
    const double seconds[] = {0.5, 1.25, 1.5};
    const uint8_t status[] = {0x90, 0x90, 0xB0};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_DOUBLE_EQ(messages[i].time.amount, seconds[i]);
        EXPECT_TRUE(messages[i].time.inSeconds);
        EXPECT_EQ(messages[i].message.bytes[0], status[i]);
    }
}

TEST(MidiFile, SmpteTimingOneByteMessagesAndTrackOrderAtOneTick) {
    // 25 frames of 40 ticks a second: one tick is a millisecond.
    const Bytes bytes = smfHeader(1, 2, 0xE728) +
                        smfTrack({0x83, 0x74, 0xC1, 0x05, 0x00, 0xD1, 0x40, 0x00, 0xFF, 0x2F, 0x00}) +
                        smfTrack({0x83, 0x74, 0xE0, 0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    const auto messages = parseMidiFile(bytes, "smpte.mid");
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& message : messages) EXPECT_DOUBLE_EQ(message.time.amount, 0.5);
    EXPECT_EQ(messages[0].message.bytes[0], 0xC1);
    EXPECT_EQ(messages[0].message.bytes[1], 5);
    EXPECT_EQ(messages[1].message.bytes[0], 0xD1);
    EXPECT_EQ(messages[2].message.bytes[0], 0xE0);
    EXPECT_EQ(messages[2].message.bytes[2], 0x40);
}

TEST(MidiFile, BrokenFilesAreRefusedWithTheirName) {
    const Bytes cases[] = {
        {'R', 'I', 'F', 'F'},
        smfHeader(2, 1, 96) + smfTrack({0x00, 0xFF, 0x2F, 0x00}),
        smfHeader(0, 1, 96) + smfTrack({0x00, 0x3C, 0x64}),              // data without a status
        smfHeader(0, 1, 96) + smfTrack({0x00, 0x90, 0x3C}),              // cut inside an event
        smfHeader(0, 1, 96) + smfTrack({0x00, 0x90, 0x3C, 0x80}),        // data byte above 127
        smfHeader(0, 1, 96) + smfTrack({0xFF, 0xFF, 0xFF, 0xFF, 0x7F}),  // delta longer than four bytes
        smfHeader(0, 2, 96) + smfTrack({0x00, 0xFF, 0x2F, 0x00}),        // a track missing
        smfHeader(0, 1, 0) + smfTrack({0x00, 0xFF, 0x2F, 0x00}),
    };
    for (const auto& bytes : cases) {
        try {
            parseMidiFile(bytes, "broken.mid");
            ADD_FAILURE() << "accepted case " << (&bytes - cases);
        } catch (const Failure& error) {
            EXPECT_NE(std::string(error.what()).find("'broken.mid'"), std::string::npos) << error.what();
        }
    }
}

TEST(TimePosition, SecondsMillisecondsAndSamples) {
    EXPECT_EQ(toFrames(parseTimePosition("1.5s", "--x"), 44100), 66150);
    EXPECT_EQ(toFrames(parseTimePosition(" 250ms ", "--x"), 48000), 12000);
    EXPECT_EQ(toFrames(parseTimePosition("66150", "--x"), 48000), 66150);
    EXPECT_EQ(toFrames(parseTimePosition("0", "--x"), 48000), 0);
    for (const char* bad : {"", "s", "-1", "-1s", "1.5", "1e3", "12 frames", "nans", "infs"})
        EXPECT_THROW(parseTimePosition(bad, "--x"), UsageError) << bad;
}

TEST(Transport, BarsStartOnTheirLineAtAnyRate) {
    const Transport fourFour(120.0, {4, 4});
    // A bar of 4/4 at 120 BPM is 2 s.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int bar = 0; bar < 50; ++bar) {
            const auto line = static_cast<int64_t>(2.0 * rate * bar);
            EXPECT_EQ(fourFour.at(line, rate).barStartPos, 4.0 * bar);
            EXPECT_EQ(fourFour.at(line, rate).ppqPos, 4.0 * bar);
            if (bar > 0) {
                EXPECT_EQ(fourFour.at(line - 1, rate).barStartPos, 4.0 * (bar - 1));
            }
        }
    }
    // 7/8 at 93.5 BPM: bars of 3.5 quarters; the start of a bar is never
    // after the position, and never a whole bar behind.
    const Transport odd(93.5, {7, 8});
    for (int64_t position = 0; position < 2000000; position += 997) {
        const VstTimeInfo info = odd.at(position, 44100.0);
        EXPECT_LE(info.barStartPos, info.ppqPos + 1e-9);
        EXPECT_GT(info.barStartPos + 3.5, info.ppqPos);
        EXPECT_EQ(info.timeSigNumerator, 7);
        EXPECT_EQ(info.timeSigDenominator, 8);
    }
    EXPECT_EQ(odd.at(0, 44100).flags & kVstTransportChanged, kVstTransportChanged);
    EXPECT_EQ(odd.at(1, 44100).flags & kVstTransportChanged, 0);
}

TEST(ParameterAssignment, SplitsAtTheFirstEqualsAndChecksPlainNumbers) {
    const auto assignment = parseAssignment(" Input Gain = -6dB ", "--param");
    EXPECT_EQ(assignment.parameter, "Input Gain");
    EXPECT_EQ(assignment.value, "-6dB");
    EXPECT_EQ(parseAssignment("Label=a=b", "--param").value, "a=b");
    for (const char* bad : {"Gain", "=0.5", "Gain=", "Gain=1.01", "Gain=-0", "Gain=nan"}) {
        if (std::string(bad) == "Gain=-0") {
            EXPECT_NO_THROW(parseAssignment(bad, "--param"));
            continue;
        }
        EXPECT_THROW(parseAssignment(bad, "--param"), UsageError) << bad;
    }
}

TEST(AudioWriter, PastTheSizeFieldsWavBecomesRf64AndAiffIsRefused) {
    // A limit of a few kilobytes stands for the 4 GiB of the 32-bit size
    // fields, so the file past it stays small.
    testing::TempFolder folder;
    constexpr uint64_t kSmallLimitBytes = 8192;
    std::vector<float> frames(2 * 2000);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = std::sin(static_cast<float>(i) * 0.01f);

    const std::string wav = folder.path("big.wav");
    AudioWriter wavWriter(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 2000, kSmallLimitBytes);
    EXPECT_NE(wavWriter.formNote().find("written as RF64"), std::string::npos);
    wavWriter.write(frames.data(), 2000);
    wavWriter.commit();
    EXPECT_EQ(testing::readText(wav).substr(0, 4), "RF64");
    const testing::Audio back = testing::readAudio(wav);
    ASSERT_EQ(back.frames(), 2000u);
    EXPECT_EQ(back.channels[1][1999], frames[2 * 1999 + 1]);

    const std::string aiff = folder.path("big.aiff");
    {
        AudioWriter aiffWriter(aiff, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 48000, 2, 2000, kSmallLimitBytes);
        aiffWriter.write(frames.data(), 500);
        EXPECT_THROW(aiffWriter.write(frames.data(), 1500), Failure);
        // A WAV that was foreseen to stay small is refused too if it does not.
        AudioWriter shortWav(folder.path("short.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 10, kSmallLimitBytes);
        EXPECT_EQ(shortWav.formNote(), "");
        EXPECT_THROW(shortWav.write(frames.data(), 2000), Failure);
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"big.wav"});

    // Within the real limit a WAV stays a plain RIFF file.
    const std::string small = folder.path("small.wav");
    AudioWriter smallWriter(small, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 2000);
    smallWriter.write(frames.data(), 2000);
    smallWriter.commit();
    EXPECT_EQ(testing::readText(small).substr(0, 4), "RIFF");
}

}  // namespace
}  // namespace plughost
