// plughost render: an audio file through a plug-in into a new stereo file.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio_file.h"
#include "commands.h"
#include "errors.h"
#include "host.h"
#include "midi_file.h"
#include "parameter_value.h"
#include "plugin.h"
#include "plugin_search.h"
#include "progress.h"
#include "renderer.h"
#include "text.h"

namespace plughost {

namespace {

// Upper bound for --block; every buffer in runRender is sized from the block, so this also caps
// their length.
constexpr int kMaxBlockSize = 8192;
constexpr double kMaxSampleRate = 1e7;
// Cap on a fixed --tail; the automatic tail uses kAutoTailLimitSeconds instead.
constexpr double kMaxTailSeconds = 3600.0;
// --tail auto: stop once the output has stayed below -90 dBFS for a second,
// and after 30 seconds at most.
const double kQuietLevel = std::pow(10.0, -90.0 / 20.0);
constexpr double kAutoTailQuietSeconds = 1.0;
// parseTail puts this into the request's seconds for auto, so an output that never goes quiet
// still ends 30 seconds after the input.
constexpr double kAutoTailLimitSeconds = 30.0;

// An empty --tail gives the default: no tail, zero seconds. In both modes seconds is the hard
// limit; automatic adds the quiet-second stop.
struct TailRequest {
    bool automatic = false;
    double seconds = 0.0;
};

// Takes "auto" in any case with surrounding spaces, or a number with an optional "ms" or "s"
// suffix: "250ms" leaves "250" with scale 0.001, giving 0.25 s. A bare "s" or "ms" is too short to
// be stripped and fails as a number. The 3600 limit applies after scaling, so "3600000ms" passes
// and "3601" does not; negatives are rejected before scaling.
TailRequest parseTail(const std::string& text) {
    if (text.empty()) return {};
    if (lowercase(trim(text)) == "auto") return {true, kAutoTailLimitSeconds};
    std::string number = lowercase(trim(text));
    double scale = 1.0;
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "ms") == 0) {
        number.resize(number.size() - 2);
        scale = 0.001;
    } else if (number.size() > 1 && number.back() == 's') {
        number.pop_back();
    }
    const auto seconds = parseNumber(number);
    if (!seconds || *seconds < 0.0 || *seconds * scale > kMaxTailSeconds)
        throw UsageError("--tail " + inQuotes(text) + " is neither auto nor a number of seconds from 0 to 3600");
    return {false, *seconds * scale};
}

// An empty option gives the default TimeSignature. Text without a slash leaves both parts empty
// and is rejected. "7/8" gives {7, 8}.
TimeSignature parseTimeSignature(const std::string& text) {
    if (text.empty()) return {};
    const auto slash = text.find('/');
    const auto numerator = slash == std::string::npos ? std::nullopt : parseCount(text.substr(0, slash));
    const auto denominator = slash == std::string::npos ? std::nullopt : parseCount(text.substr(slash + 1));
    // A power of two has one bit set, so d & (d - 1) is zero: 8 & 7 = 0 passes, while 6 & 5 = 4
    // fails.
    const bool powerOfTwo = denominator && *denominator > 0 && (*denominator & (*denominator - 1)) == 0;
    if (!numerator || *numerator < 1 || *numerator > 64 || !powerOfTwo || *denominator > 64)
        throw UsageError("--time-signature " + inQuotes(text) +
                         " is not N/D with N from 1 to 64 and D one of 1, 2, 4, 8, 16, 32, 64");
    return {static_cast<int>(*numerator), static_cast<int>(*denominator)};
}

// The parameter name and values stay as text here; runRender turns them into an index and values
// only after the plug-in is loaded.
struct AutomationRequest {
    std::string parameter;
    std::vector<std::pair<TimePosition, std::string>> changes;
};

// NAME@TIME=VALUE[,TIME=VALUE...]
AutomationRequest parseAutomation(const std::string& text) {
    const std::string option = "--automate";
    // The name is everything before the first '@', so a name cannot contain '@'; a blank name is
    // rejected.
    const auto at = text.find('@');
    if (at == std::string::npos || trim(text.substr(0, at)).empty())
        throw UsageError(option + " " + inQuotes(text) + " is not NAME@TIME=VALUE[,TIME=VALUE...]");
    AutomationRequest request{trim(text.substr(0, at)), {}};
    std::string rest = text.substr(at + 1);
    std::size_t start = 0;
    // Each comma-separated piece must hold '=' and a non-blank value, so a trailing comma gives an
    // empty piece and an error. The time text goes to parseTimePosition untrimmed, the value
    // trimmed.
    while (true) {
        const auto comma = rest.find(',', start);
        const std::string change = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto equals = change.find('=');
        if (equals == std::string::npos || trim(change.substr(equals + 1)).empty())
            throw UsageError(option + " " + inQuotes(text) + ": " + inQuotes(change) + " is not TIME=VALUE");
        const std::string value = trim(change.substr(equals + 1));
        // Runs with the other command-line checks, before any file or plug-in is opened.
        checkValueText(request.parameter, value, option);
        request.changes.push_back({parseTimePosition(change.substr(0, equals), option), value});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return request;
}

// Warnings only print; with --quiet they are dropped. Errors are thrown instead.
void warn(bool quiet, const std::string& message) {
    if (!quiet) std::fprintf(stderr, "plughost: warning: %s\n", message.c_str());
}

// The first non-finite sample of a block, as a frame index, or -1.
int firstNonFinite(const std::vector<float>& left, const std::vector<float>& right, int frames, const char*& channel) {
    // Within a frame left is checked before right, so the earliest frame wins and left is named
    // when both are bad. channel is written only when a frame is found.
    for (int i = 0; i < frames; ++i) {
        if (!std::isfinite(left[static_cast<std::size_t>(i)])) {
            channel = "left";
            return i;
        }
        if (!std::isfinite(right[static_cast<std::size_t>(i)])) {
            channel = "right";
            return i;
        }
    }
    return -1;
}

}  // namespace

// Returns 0 on success; every failure leaves by an exception, UsageError for command-line mistakes
// and Failure for what only the files or plug-in reveal. The output is committed only after the
// last block.
int runRender(const RenderOptions& options) {
    // Everything the command line alone can get wrong is checked first.
    if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
        throw UsageError("--block " + std::to_string(options.blockSize) + " is outside 1 to 8192");
    // The negated form also rejects NaN. Without --rate, the input file's rate is used.
    if (options.sampleRate && !(*options.sampleRate > 0.0 && *options.sampleRate <= kMaxSampleRate))
        throw UsageError("--rate must be a number of hertz above 0 and at most 10000000");
    if (options.tempo && !(*options.tempo > 0.0 && *options.tempo <= 1000.0))
        throw UsageError("--tempo must be a number of beats per minute above 0 and at most 1000");
    if (options.program && *options.program < 0) throw UsageError("--program must be 0 or more");
    // Tail, time signature, format and every --param, --automate and MIDI option are parsed before
    // any file or plug-in is opened, so command-line errors surface first.
    const TailRequest tail = parseTail(options.tail);
    const TimeSignature signature = parseTimeSignature(options.timeSignature);
    const int format = outputFormat(options.output, parseSampleFormat(options.format));
    std::vector<ParameterAssignment> assignments;
    for (const auto& text : options.parameters) assignments.push_back(parseAssignment(text, "--param"));
    std::vector<AutomationRequest> automationRequests;
    for (const auto& text : options.automations) automationRequests.push_back(parseAutomation(text));
    std::vector<TimedMidiMessage> midiMessages;
    // Control changes come before program changes, then MIDI file messages are appended; schedule
    // receives the whole list.
    for (const auto& text : options.controlChanges) midiMessages.push_back(parseControlChange(text));
    for (const auto& text : options.programChanges) midiMessages.push_back(parseProgramChange(text));

    const std::string pluginPath = resolvePlugin(options.plugin);
    AudioReader reader(options.input);
    if (!options.midiFile.empty())
        for (const auto& message : readMidiFile(options.midiFile)) midiMessages.push_back(message);
    // The block loop below reads only the first two channels of each frame.
    if (reader.channels() > 2)
        warn(options.quiet, "input file " + inQuotes(options.input) + " has " + std::to_string(reader.channels()) +
                                " channels; only the first two are used");

    const double sampleRate = options.sampleRate.value_or(reader.sampleRate());
    Host host;
    // The transport is set before the plug-in is constructed; tempo defaults to 120 beats per
    // minute.
    host.setTransport(Transport(options.tempo.value_or(120.0), signature));
    Plugin plugin(pluginPath, host);
    const std::string pluginName = plugin.displayName();
    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.accumulate = options.accumulate;
    Renderer renderer(plugin, host, settings);
    renderer.prepare();

    // Program and parameter values are applied after prepare and before start, so they are in
    // place for the first process call.
    if (options.program) {
        // Checked against the loaded plug-in, hence Failure rather than UsageError.
        if (*options.program >= plugin.programCount())
            throw Failure("plug-in " + inQuotes(pluginName) + " has no program " + std::to_string(*options.program) +
                          " (it has " + std::to_string(plugin.programCount()) + ", numbered from 0)");
        plugin.dispatch(effBeginSetProgram);
        // Index 0, with the program number in the value argument, bracketed by the begin and end
        // calls.
        plugin.dispatch(effSetProgram, 0, *options.program);
        plugin.dispatch(effEndSetProgram);
    }
    // Applied in command-line order, so a later --param for the same parameter wins.
    for (const auto& assignment : assignments) {
        const int index = findParameter(plugin, assignment.parameter);
        plugin.setParameter(index, resolveValue(plugin, index, assignment.value));
    }
    std::vector<AutomationPoint> points;
    for (const auto& request : automationRequests) {
        const int index = findParameter(plugin, request.parameter);
        for (const auto& [time, value] : request.changes)
            points.push_back({toFrames(time, sampleRate), index, resolveValue(plugin, index, value)});
    }
    renderer.setAutomation(std::move(points));
    renderer.setMidi(schedule(midiMessages, sampleRate));

    renderer.start();
    // Warns only when MIDI events are scheduled, the host has not recorded a MIDI request, and
    // both canDo queries answer 0 or less; the events are still sent.
    if (renderer.usesMidi() && !host.midiWanted() &&
        plugin.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")) <= 0 &&
        plugin.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")) <= 0)
        warn(options.quiet, "plug-in " + inQuotes(pluginName) + " does not say it takes MIDI; sending it anyway");

    // The output always has two channels, whatever the input has.
    AudioWriter writer(options.output, format, reader.sampleRate(), 2);
    const auto block = static_cast<std::size_t>(options.blockSize);
    const int channels = reader.channels();
    std::vector<float> interleaved(block * static_cast<std::size_t>(channels));
    std::vector<float> left(block), right(block), outLeft(block), outRight(block), outInterleaved(block * 2);
    Progress progress(!options.quiet, reader.frames(), sampleRate);

    // At 48000 Hz a 2.5 s tail is 120000 frames, and the automatic 30 s limit 1440000.
    const int64_t tailLimit = static_cast<int64_t>(std::llround(tail.seconds * sampleRate));
    const int64_t quietNeeded = static_cast<int64_t>(std::llround(kAutoTailQuietSeconds * sampleRate));
    int64_t quietRun = 0;
    int64_t tailDone = 0;
    bool inputDone = false;
    // Input blocks are processed until a read returns no frames; then blocks of silence follow
    // until the tail ends.
    while (true) {
        int frames = 0;
        if (!inputDone) {
            frames = static_cast<int>(reader.read(interleaved.data(), static_cast<int64_t>(block)));
            for (int i = 0; i < frames; ++i) {
                const auto frame = static_cast<std::size_t>(i) * static_cast<std::size_t>(channels);
                left[static_cast<std::size_t>(i)] = interleaved[frame];
                // For mono input the offset is 0, so both buffers get the same sample.
                right[static_cast<std::size_t>(i)] = interleaved[frame + (channels > 1 ? 1 : 0)];
            }
            // The empty read switches to the tail in the same pass, so no empty block is
            // processed; with no tail, tailLimit is 0 and the next check ends the loop.
            if (frames == 0) inputDone = true;
        }
        const bool inTail = inputDone;
        if (inTail) {
            // quietRun carries over from the input, so an input that already ended with a quiet
            // second gets no tail at all.
            if (tail.automatic && quietRun >= quietNeeded) break;
            if (tailDone >= tailLimit) break;
            // The last tail block is shortened: a limit of 120000 with block 512 gives 234 full
            // blocks (119808 frames) and then 192 frames.
            frames = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(block), tailLimit - tailDone));
            std::fill_n(left.begin(), frames, 0.0f);
            std::fill_n(right.begin(), frames, 0.0f);
        }
        // Mono input passes the left buffer for both input channels.
        renderer.process(left.data(), channels > 1 ? right.data() : left.data(), outLeft.data(), outRight.data(),
                         frames);
        const char* channel = "";
        // Checked before anything of the block is written; since commit never happens, the message
        // says no output was written. position() is counted after the block, so position 1024
        // after a 512-frame block with bad 3 reports frame 515.
        if (const int bad = firstNonFinite(outLeft, outRight, frames, channel); bad >= 0)
            throw Failure("plug-in " + inQuotes(pluginName) + " wrote a non-finite sample (" +
                          (std::isnan(channel[0] == 'l' ? outLeft[static_cast<std::size_t>(bad)]
                                                        : outRight[static_cast<std::size_t>(bad)])
                               ? "NaN"
                               : "infinity") +
                          ") at frame " + std::to_string(renderer.position() - frames + bad) + " of the " + channel +
                          " channel; no output written");
        // quietRun counts frames in a row with both channels below kQuietLevel, across blocks and
        // during the input too, but only the tail is cut. If quietRun was 47900 at a block start
        // with 48000 needed, keep becomes 100.
        int keep = frames;
        for (int i = 0; i < frames; ++i) {
            const bool quiet = std::fabs(outLeft[static_cast<std::size_t>(i)]) < kQuietLevel &&
                               std::fabs(outRight[static_cast<std::size_t>(i)]) < kQuietLevel;
            quietRun = quiet ? quietRun + 1 : 0;
            if (inTail && tail.automatic && quietRun >= quietNeeded) {
                keep = i + 1;
                break;
            }
        }
        for (int i = 0; i < keep; ++i) {
            outInterleaved[2 * static_cast<std::size_t>(i)] = outLeft[static_cast<std::size_t>(i)];
            outInterleaved[2 * static_cast<std::size_t>(i) + 1] = outRight[static_cast<std::size_t>(i)];
        }
        writer.write(outInterleaved.data(), keep);
        // Only kept frames count toward the tail limit; after an automatic cut, the check at the
        // top of the next pass ends the loop.
        if (inTail) tailDone += keep;
        progress.update(renderer.position(), tailDone);
    }
    // The writer is committed last, after the renderer has stopped and the progress display has
    // finished.
    renderer.stop();
    progress.finish();
    writer.commit();
    return 0;
}

}  // namespace plughost
