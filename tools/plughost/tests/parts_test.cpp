// The parts of plughost that need no plug-in: the MIDI file reader, times,
// the transport, parameter settings (and their resolution against our own
// effects), the audio file writer's limits and the preset file reader.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "audio/audio_file.h"
#include "cli/errors.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "cli/time_position.h"
#include "formats/vst2/host.h"
#include "midi/midi_file.h"
#include "midi/transport.h"
#include "plughost_testing.h"
#include "plugin/parameter_value.h"
#include "plugin/plugin.h"
#include "preset_bytes.h"
#include "presets/preset.h"
#include "smf_bytes.h"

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

TEST(TimePosition, OneSyntaxBareNumbersAreSeconds) {
    // Frames at 48 kHz; -1 for a text that is no time.
    const struct {
        const char* text;
        long long frames;
    } cases[] = {
        {"2", 96000},
        {"1.5", 72000},
        {".5", 24000},
        {"0", 0},
        {"2s", 96000},
        {" 2 S ", 96000},
        {"250ms", 12000},
        {"0.5ms", 24},
        {"1:02.5", 3000000},
        {"0:00:01", 48000},
        {"1:00:00", 172800000},
        {"48000smp", 48000},
        {"7 smp", 7},
        {"0smp", 0},
        {"", -1},
        {"s", -1},
        {"-1", -1},
        {"-1s", -1},
        {"+2", -1},
        {"1e3", -1},
        {"nan", -1},
        {"inf", -1},
        {"12 frames", -1},
        {"1.5smp", -1},
        {"-5smp", -1},
        {"smp", -1},
        {"1:60", -1},
        {"1:2:3:4", -1},
        {"1.5:00", -1},
        {":30", -1},
        {"1:", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.frames < 0) {
            try {
                parseTimePosition(c.text, "--x");
                ADD_FAILURE() << "accepted";
            } catch (const UsageError& error) {
                EXPECT_NE(std::string(error.what()).find("--x"), std::string::npos) << error.what();
                EXPECT_NE(std::string(error.what()).find("48000smp"), std::string::npos) << error.what();
            }
        } else {
            EXPECT_EQ(toFrames(parseTimePosition(c.text, "--x"), 48000), c.frames);
        }
    }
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
    for (const char* bad : {"Gain", "=0.5", "Gain=", "Gain=-0", "Gain=nan"}) {
        if (std::string(bad) == "Gain=-0") {
            EXPECT_NO_THROW(parseAssignment(bad, "--param"));
            continue;
        }
        EXPECT_THROW(parseAssignment(bad, "--param"), UsageError) << bad;
    }
}

TEST(ParameterValue, UnitsOfOneKindConvertAndCutNamesMatch) {
    struct Conversion {
        double number;
        const char* unit;
        const char* label;
        double expected;  // NAN: not of one kind
    };
    const Conversion conversions[] = {
        {1, "kHz", "Hz", 1000}, {2.5, "KHZ", "hz", 2500}, {1000, "Hz", "kHz", 1}, {250, "ms", "s", 0.25},
        {0.25, "s", "ms", 250}, {-6, "dB", "dB", -6},     {3, "dB", "", 3},       {3, "dB", "Hz", NAN},
        {1, "kHz", "ms", NAN},  {1, "BPM", "s", NAN},
    };
    for (const auto& c : conversions) {
        SCOPED_TRACE(std::to_string(c.number) + c.unit + " in " + c.label);
        const auto converted = inLabelUnit(c.number, c.unit, c.label);
        ASSERT_EQ(converted.has_value(), !std::isnan(c.expected));
        if (converted) {
            EXPECT_DOUBLE_EQ(*converted, c.expected);
        }
    }
    struct Cut {
        const char* shown;
        const char* full;
        bool cut;
    };
    const Cut cuts[] = {
        {"Grand Ha", "Grand Hall", true},  {"Grand H", "grand hall", true}, {"Grand", "Grand Hall", false},
        {"Grand Hx", "Grand Hall", false}, {"Squelch", "Squelch", true},    {"Grand Hall", "Grand", false},
    };
    for (const auto& c : cuts) EXPECT_EQ(isCutOf(c.shown, c.full), c.cut) << c.shown << " of " << c.full;
}

// Values as users type them, resolved against our own effects and read
// back through the display the effect shows.
TEST(ParameterValue, OurEffectsTakeNumbersUnitsAndNamesAsTyped) {
    struct Case {
        const char* plugin;
        const char* parameter;
        const char* value;
        const char* display;  // what the effect then shows, or the error's words
        bool fails;
    };
    const Case cases[] = {
        {"Ketterhollow Plenathrix", "Cutoff (Lo)", "1kHz", "1000.000", false},
        {"Ketterhollow Plenathrix", "Cutoff (Lo)", "1000 Hz", "1000.000", false},
        {"Ketterhollow Plenathrix", "Cutoff (Lo)", "5", "add the unit: 5Hz", true},
        {"Ketterhollow Plenathrix", "Cutoff (Lo)", "3dB", "is in 'Hz', not 'dB'", true},
        {"Ketterhollow Kerbo", "Input Gain", "-6dB", "-6.00000", false},
        {"Ketterhollow Kerbo", "Input Gain", "1.5", "add the unit: 1.5dB", true},
        {"Ketterhollow Quorim", "Model", "Antechamber", "Antecham", false},
        {"Ketterhollow Fyrel", "Type", "Squash", "Squash", false},
        {"Ketterhollow Fyrel", "Type", "sque", "Squelch", false},
        {"Ketterhollow Fyrel", "Type", "sq", "could be any of Squelch, Squash", true},
        {"Ketterhollow Fyrel", "Type", "2", "shows no number", true},
        {"UNDULIX", "Reset To", "0.5", "0.500000", false},
        {"UNDULIX", "Reset To", "0", "0.000000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + ": " + c.parameter + "=" + c.value);
        const std::string path = std::string(SUITE_PLUGIN_DIR) + "/" + c.plugin + ".so";
        if (!std::filesystem::exists(path)) continue;  // an effect left out of this build
        Host host;
        Plugin plugin(path, host);
        const int index = findParameter(plugin, c.parameter);
        if (c.fails) {
            try {
                resolveValue(plugin, index, c.value);
                ADD_FAILURE() << "no error";
            } catch (const Failure& error) {
                EXPECT_NE(std::string(error.what()).find(c.display), std::string::npos) << error.what();
            }
            continue;
        }
        plugin.setParameter(index, resolveValue(plugin, index, c.value));
        EXPECT_EQ(trim(plugin.parameterDisplay(index)), c.display);
    }
}

TEST(Progress, RemainingTimeAtThePaceSoFarOnceThereIsEnoughToGoOn) {
    struct Case {
        double elapsedSeconds, fractionDone, expected;  // expected < 0: no estimate yet
    };
    const Case cases[] = {
        {0.5, 0.01, -1},  {0.0, 0.0, -1},    {30.0, 0.0, -1},  // too early, nothing done
        {1.0, 0.25, 3.0}, {0.2, 0.05, 3.8},                    // after a second, after 5 percent
        {10.0, 1.0, 0.0}, {90.0, 0.9, 10.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elapsedSeconds) + " s, " + std::to_string(c.fractionDone));
        const double left = secondsLeft(c.elapsedSeconds, c.fractionDone);
        if (c.expected < 0)
            EXPECT_LT(left, 0.0);
        else
            EXPECT_NEAR(left, c.expected, 1e-9);
    }
    EXPECT_EQ(timeLeftText(0.0), "0:00 left");
    EXPECT_EQ(timeLeftText(11.2), "0:12 left");  // rounded up: never 0:00 while work remains
    EXPECT_EQ(timeLeftText(62.0), "1:02 left");
    EXPECT_EQ(timeLeftText(3723.0), "1:02:03 left");
    EXPECT_EQ(timeLeftText(NAN), "0:00 left");
    EXPECT_EQ(timeLeftText(1e300), "2777:46:40 left");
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

// A WAV file of a length not known in advance (from a stream) is RF64 only
// once it needs to be: a short one stays RIFF, with no note.
TEST(AudioWriter, UnknownLengthWavStaysRiffWhenItFits) {
    testing::TempFolder folder;
    const std::string wav = folder.path("streamed.wav");
    const std::vector<float> frames(2 * 100, 0.5f);
    AudioWriter writer(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, -1);
    EXPECT_EQ(writer.formNote(), "");
    writer.write(frames.data(), 100);
    writer.commit();
    EXPECT_EQ(writer.formNote(), "");
    EXPECT_EQ(testing::readText(wav).substr(0, 4), "RIFF");
    EXPECT_EQ(testing::readAudio(wav).frames(), 100u);
}

// Every cut of a valid bank is refused, and a file with any header byte
// changed is read or refused with Failure: never a crash, an overrun (the
// sanitizer builds) or an allocation the file's size does not bound.
TEST(PresetFile, CutOrCorruptedFilesAreReadOrRefusedCleanly) {
    using testing::FileBytes;
    using testing::programBody;
    using testing::record;
    const uint32_t id = testing::fourCC("PhPr");
    const std::string program = record("FxCk", 1, id, 1, 3, programBody("One", {0.25f, 0.5f, 0.75f}));
    const std::string bank =
        record("FxBk", 2, id, 1, 2, FileBytes().u32(1).raw(std::string(124, '\0')).bytes + program + program);
    const std::string chunk =
        record("FBCh", 2, id, 1, 2, FileBytes().u32(0).raw(std::string(124, '\0')).u32(3).raw("abc").bytes);
    testing::TempFolder folder;
    const std::string path = folder.path("p.fxb");
    const auto read = [&](const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return readPreset(path);
    };
    const Preset whole = read(bank);
    ASSERT_EQ(whole.programs.size(), 2u);
    EXPECT_EQ(whole.programs[1].values, (std::vector<float>{0.25f, 0.5f, 0.75f}));
    EXPECT_EQ(read(chunk).chunk, (std::vector<unsigned char>{'a', 'b', 'c'}));
    for (const std::string& file : {bank, chunk}) {
        for (std::size_t size = 0; size < file.size(); ++size)
            EXPECT_THROW(read(file.substr(0, size)), Failure) << size;
        for (std::size_t at = 0; at < file.size(); ++at) {
            for (const char value : {'\x00', '\x7f', '\xff'}) {
                std::string changed = file;
                changed[at] = value;
                try {
                    read(changed);
                } catch (const Failure&) {
                }
            }
        }
    }
}

}  // namespace
}  // namespace plughost
