// plughost render: an audio file through a plug-in into a new file with a
// channel for each of its outputs.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio/audio_file.h"
#include "audio/channel_routing.h"
#include "cli/errors.h"
#include "cli/progress.h"
#include "cli/text.h"
#include "commands/commands.h"
#include "formats/vst2/host.h"
#include "midi/midi_file.h"
#include "platform/standard_streams.h"
#include "plugin/parameter_value.h"
#include "plugin/plugin.h"
#include "plugin/plugin_output.h"
#include "plugin/plugin_pins.h"
#include "plugin/plugin_search.h"
#include "presets/preset.h"
#include "process/scan.h"
#include "process/watched.h"
#include "rendering/chain.h"
#include "rendering/renderer.h"

namespace plughost {

namespace {

constexpr int kMaxBlockSize = 8192;
constexpr double kMaxSampleRate = 1e7;
constexpr double kMaxTailSeconds = 3600.0;
// --tail auto: stop once the output has stayed below -90 dBFS for a second,
// and after 30 seconds at most.
const double kQuietLevel = std::pow(10.0, -90.0 / 20.0);
constexpr double kAutoTailQuietSeconds = 1.0;
constexpr double kAutoTailLimitSeconds = 30.0;
// A reported delay beyond this is no look-ahead but a broken figure.
constexpr double kMaxLatencySeconds = 60.0;
// A render without an input file: the rate told without --rate (as bench
// uses), and its longest length.
constexpr double kDefaultSampleRate = 44100.0;
constexpr double kMaxSilentSeconds = 24.0 * 3600.0;

// The silence before the input that lets set-up changes (parameters
// gliding to the values asked for, a delay reported late) settle before
// frame 0: a second, or more where a second is fewer frames than the
// glides of this suite's effects take.
constexpr double kDefaultPrerollSeconds = 1.0;
constexpr int64_t kLeastDefaultPrerollFrames = 16384;
constexpr double kMaxPrerollSeconds = 60.0;
// --normalize: the peak it scales to, below full scale for what lossy
// codecs and converters add between the samples.
constexpr double kNormalizePeakDb = -1.0;
constexpr double kMaxGainDb = 100.0;

struct TailRequest {
    bool automatic = false;
    TimePosition time;
};

TailRequest parseTail(const std::string& text) {
    if (text.empty()) return {};
    if (lowercase(trim(text)) == "auto") return {true, {kAutoTailLimitSeconds, true}};
    return {false, parseTimePosition(text, "--tail")};
}

// "3,4": input numbers from 1.
std::vector<int> parseSideChainPins(const std::string& text) {
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const auto number =
            parseCount(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!number || *number < 1 || *number > 1024)
            throw UsageError("--sidechain-pins " + inQuotes(text) +
                             " is not input numbers from 1 separated by commas (3,4)");
        numbers.push_back(static_cast<int>(*number));
        if (comma == std::string::npos) return numbers;
        start = comma + 1;
    }
}

// "-6dB", "+3 dB" or "-6": a gain in decibels as a factor.
double parseGain(const std::string& text) {
    std::string number = lowercase(trim(text));
    if (number.size() > 2 && number.compare(number.size() - 2, 2, "db") == 0) number.resize(number.size() - 2);
    const auto db = parseNumber(number);
    if (!db || std::fabs(*db) > kMaxGainDb)
        throw UsageError("--gain " + inQuotes(text) + " is not a gain in dB from -100 to 100 (for example -6dB)");
    return std::pow(10.0, *db / 20.0);
}

TimeSignature parseTimeSignature(const std::string& text) {
    if (text.empty()) return {};
    const auto slash = text.find('/');
    const auto numerator = slash == std::string::npos ? std::nullopt : parseCount(text.substr(0, slash));
    const auto denominator = slash == std::string::npos ? std::nullopt : parseCount(text.substr(slash + 1));
    const bool powerOfTwo = denominator && *denominator > 0 && (*denominator & (*denominator - 1)) == 0;
    if (!numerator || *numerator < 1 || *numerator > 64 || !powerOfTwo || *denominator > 64)
        throw UsageError("--time-signature " + inQuotes(text) +
                         " is not N/D with N from 1 to 64 and D one of 1, 2, 4, 8, 16, 32, 64");
    return {static_cast<int>(*numerator), static_cast<int>(*denominator)};
}

struct AutomationRequest {
    std::string parameter;
    std::vector<std::pair<TimePosition, std::string>> changes;
};

// NAME@TIME=VALUE[,TIME=VALUE...]
AutomationRequest parseAutomation(const std::string& text) {
    const std::string option = "--automate";
    const auto at = text.find('@');
    if (at == std::string::npos || trim(text.substr(0, at)).empty())
        throw UsageError(option + " " + inQuotes(text) + " is not NAME@TIME=VALUE[,TIME=VALUE...]");
    AutomationRequest request{trim(text.substr(0, at)), {}};
    std::string rest = text.substr(at + 1);
    std::size_t start = 0;
    while (true) {
        const auto comma = rest.find(',', start);
        const std::string change = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const auto equals = change.find('=');
        if (equals == std::string::npos || trim(change.substr(equals + 1)).empty())
            throw UsageError(option + " " + inQuotes(text) + ": " + inQuotes(change) + " is not TIME=VALUE");
        const std::string value = trim(change.substr(equals + 1));
        checkValueText(request.parameter, value, option);
        request.changes.push_back({parseTimePosition(change.substr(0, equals), option), value});
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return request;
}

void warn(bool quiet, const std::string& message) {
    if (!quiet) std::fprintf(stderr, "plughost: warning: %s\n", message.c_str());
}

// What render does that the user may not expect, such as a channel fed twice.
void note(bool quiet, const std::string& message) {
    if (!quiet) std::fprintf(stderr, "plughost: note: %s\n", message.c_str());
}

// Options that address one plug-in of a chain take "N:" before their value
// (N from 1); without it they are for the first.
struct StageText {
    std::size_t stage = 0;  // from 0
    std::string text;
};

StageText splitStage(const std::string& text, const std::string& option, std::size_t stages) {
    const auto colon = text.find(':');
    const auto number = colon == std::string::npos ? std::nullopt : parseCount(text.substr(0, colon));
    if (!number) return {0, text};
    if (*number < 1 || static_cast<std::size_t>(*number) > stages)
        throw UsageError(option + " " + inQuotes(text) + " is for plug-in " + std::to_string(*number) +
                         ", and the render has " + std::to_string(stages) + (stages == 1 ? " plug-in" : " plug-ins"));
    return {static_cast<std::size_t>(*number - 1), text.substr(colon + 1)};
}

// What the command line decides for one plug-in of the chain.
struct StagePlan {
    std::optional<int> program;
    std::string presetPath;
    Preset preset;
    std::vector<ParameterAssignment> assignments;
    std::vector<AutomationRequest> automation;
    ChannelSelection channels;  // of the input file, or of the plug-in before
};

// Everything the command line alone decides, checked before any file or
// plug-in is touched.
struct RenderPlan {
    TailRequest tail;
    std::optional<TimePosition> preroll;  // nothing: the default
    std::vector<int> sideChainPins;       // input numbers from 1
    double gain = 1.0;
    TimeSignature signature;
    int format = 0;
    std::optional<TimePosition> length;  // of a render without an input file
    std::optional<RawLayout> rawInput;
    std::vector<StagePlan> stages;
    std::vector<TimedMidiMessage> midi;
};

// Options that set one thing of a plug-in, given twice for it.
void refuseTwice(bool already, const std::string& option, std::size_t stage) {
    if (already)
        throw UsageError(option + " is given twice for plug-in " + std::to_string(stage + 1) +
                         " (N: before the value chooses the plug-in of a chain)");
}

void planStages(const RenderOptions& options, RenderPlan& plan) {
    const std::size_t count = options.plugins.size();
    plan.stages.resize(count);
    for (const auto& text : options.programs) {
        const auto [stage, value] = splitStage(text, "--program", count);
        const auto number = parseCount(value);
        if (!number || *number > 1000000)
            throw UsageError("--program " + inQuotes(text) + " is not [N:]PROGRAM with PROGRAM 0 or more");
        refuseTwice(plan.stages[stage].program.has_value(), "--program", stage);
        plan.stages[stage].program = static_cast<int>(*number);
    }
    for (const auto& text : options.presets) {
        const auto [stage, path] = splitStage(text, "--preset", count);
        refuseTwice(!plan.stages[stage].presetPath.empty(), "--preset", stage);
        plan.stages[stage].presetPath = path;
        plan.stages[stage].preset = readPreset(path);
    }
    for (const auto& text : options.parameters) {
        const auto [stage, assignment] = splitStage(text, "--param", count);
        plan.stages[stage].assignments.push_back(parseAssignment(assignment, "--param"));
    }
    for (const auto& text : options.automations) {
        const auto [stage, request] = splitStage(text, "--automate", count);
        plan.stages[stage].automation.push_back(parseAutomation(request));
    }
    for (const auto& text : options.channels) {
        const auto [stage, selection] = splitStage(text, "--channels", count);
        refuseTwice(plan.stages[stage].channels.given, "--channels", stage);
        plan.stages[stage].channels = parseChannelSelection(selection);
    }
}

RenderPlan planRender(const RenderOptions& options) {
    if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
        throw UsageError("--block " + std::to_string(options.blockSize) + " is outside 1 to 8192");
    if (options.sampleRate && !(*options.sampleRate > 0.0 && *options.sampleRate <= kMaxSampleRate))
        throw UsageError("--rate must be a number of hertz above 0 and at most 10000000");
    if (options.tempo && !(*options.tempo > 0.0 && *options.tempo <= 1000.0))
        throw UsageError("--tempo must be a number of beats per minute above 0 and at most 1000");
    if (options.input.empty() && options.length.empty() && options.midiFile.empty())
        throw UsageError(
            "render PLUGIN OUT (no input file) needs --length, or --midi-file to take its length from; "
            "to render a file: render PLUGIN IN OUT");
    RenderPlan plan;
    plan.tail = parseTail(options.tail);
    if (!options.preroll.empty()) plan.preroll = parseTimePosition(options.preroll, "--preroll");
    if (!options.gain.empty()) plan.gain = parseGain(options.gain);
    if (!options.sideChainPins.empty()) plan.sideChainPins = parseSideChainPins(options.sideChainPins);
    if (options.normalize && !options.gain.empty())
        throw UsageError("--normalize sets the gain itself; give it or --gain, not both");
    plan.signature = parseTimeSignature(options.timeSignature);
    plan.format = outputFormat(options.output, options.type, parseSampleFormat(options.format));
    if (isStandardStream(options.input) && isStandardStream(options.sideChain))
        throw UsageError("standard input (\"-\") can be the input or the side-chain file, not both");
    if (!options.length.empty()) plan.length = parseTimePosition(options.length, "--length");
    if (!options.rawInput.empty()) {
        if (options.input.empty()) throw UsageError("--raw-input describes the input file, and there is none");
        plan.rawInput = parseRawLayout(options.rawInput, "--raw-input");
    }
    planStages(options, plan);
    if (options.input.empty() && plan.stages[0].channels.given)
        throw UsageError("--channels without N: chooses channels of the input file, and there is none");
    for (const auto& text : options.controlChanges) plan.midi.push_back(parseControlChange(text));
    for (const auto& text : options.programChanges) plan.midi.push_back(parseProgramChange(text));
    return plan;
}

// Program, preset, parameters, automation and MIDI, in that order: a
// program may change parameters, and display texts may depend on other
// parameters.
void configure(Plugin& plugin, Renderer& renderer, const StagePlan& plan, const std::vector<ScheduledMidi>& midi,
               double sampleRate) {
    if (plan.program) plugin.selectProgram(*plan.program);
    if (!plan.presetPath.empty()) applyPreset(plugin, plan.preset, plan.presetPath);
    for (const auto& assignment : plan.assignments) applyAssignment(plugin, assignment);
    std::vector<AutomationPoint> points;
    for (const auto& request : plan.automation) {
        const int index = findParameter(plugin, request.parameter);
        for (const auto& [time, value] : request.changes)
            points.push_back({toFrames(time, sampleRate), index, resolveValue(plugin, index, value)});
    }
    renderer.setAutomation(std::move(points));
    renderer.setMidi(midi);
}

// Decides where the output ends once the input is done: after a fixed
// tail, or (auto) on the frame that completes a quiet second.
class TailEnd {
public:
    TailEnd(const TailRequest& request, double sampleRate)
        : automatic(request.automatic),
          limitFrames(toFrames(request.time, sampleRate)),
          quietNeeded(static_cast<int64_t>(std::llround(kAutoTailQuietSeconds * sampleRate))) {}

    // Frames of silence to feed next, 0 when the tail is over.
    int nextBlock(int blockSize) const {
        if (automatic && quietRun >= quietNeeded) return 0;
        return static_cast<int>(std::min<int64_t>(blockSize, limitFrames - tailFrames));
    }

    // Follows the output frames [start, start + frames); returns how many
    // of them to keep.
    int follow(const Renderer& renderer, int start, int frames, bool inTail) {
        for (int i = 0; i < frames; ++i) {
            bool quiet = true;
            for (int channel = 0; channel < renderer.outputCount() && quiet; ++channel)
                quiet = std::fabs(renderer.output(channel)[start + i]) < kQuietLevel;
            quietRun = quiet ? quietRun + 1 : 0;
            if (inTail && automatic && quietRun >= quietNeeded) frames = i + 1;
        }
        if (inTail) tailFrames += frames;
        return frames;
    }

    int64_t framesDone() const { return tailFrames; }
    // An automatic tail that ran to its cap without finding a quiet second.
    bool stoppedAtCap() const { return automatic && quietRun < quietNeeded && tailFrames >= limitFrames; }

private:
    bool automatic;
    int64_t limitFrames;
    int64_t quietNeeded;
    int64_t quietRun = 0;
    int64_t tailFrames = 0;
};

bool meaningfulDelay(VstInt32 delay, double sampleRate) {
    return delay >= 0 && delay <= kMaxLatencySeconds * sampleRate;
}

// The chain's delay as its plug-ins report it after a block: some set it
// only once they process (and say so with audioMasterIOChanged), or change
// it with a parameter.
int64_t currentChainDelay(Chain& chain, const RenderOptions& options, double sampleRate) {
    if (!options.latencyCompensation) return 0;
    int64_t total = 0;
    for (int i = 0; i < chain.size(); ++i) {
        const VstInt32 delay = chain.stage(i).plugin->effect()->initialDelay;
        if (meaningfulDelay(delay, sampleRate)) total += delay;
    }
    return total;
}

// The plug-in's delay to take out of the output as it reports it after the
// pre-roll; 0 when compensation is off or the figure is not one a plug-in
// can mean.
int64_t latencyToCompensate(Plugin& plugin, const RenderOptions& options, double sampleRate) {
    const VstInt32 delay = plugin.effect()->initialDelay;
    if (!options.latencyCompensation || delay == 0) return 0;
    if (!meaningfulDelay(delay, sampleRate)) {
        warn(options.quiet, "plug-in " + inQuotes(plugin.displayName()) + " reports a delay of " +
                                std::to_string(delay) + " samples; not compensated");
        return 0;
    }
    return delay;
}

// The chain's delay: the sum of its plug-ins' delays, said in one note.
int64_t chainLatency(Chain& chain, const RenderOptions& options, double sampleRate) {
    int64_t total = 0;
    std::string parts;
    for (int i = 0; i < chain.size(); ++i) {
        const int64_t delay = latencyToCompensate(*chain.stage(i).plugin, options, sampleRate);
        if (delay > 0)
            parts += (parts.empty() ? "" : ", ") + ("plug-in " + std::to_string(i + 1) + ": ") + std::to_string(delay);
        total += delay;
    }
    if (total == 0) return 0;
    const std::string whose = chain.size() == 1 ? "the plug-in's delay of " : "the chain's delay of ";
    note(options.quiet, whose + std::to_string(total) + " samples " + (chain.size() == 1 ? "" : "(" + parts + ") ") +
                            "is compensated (--no-latency-compensation keeps it)");
    return total;
}

// MIDI goes to the plug-ins that ask for it or say they can receive it
// (they ask when switched on); when none does, to every one, with a warning.
void routeMidi(Chain& chain, bool quiet) {
    if (!chain.last().usesMidi()) return;
    std::vector<bool> takes;
    bool anyTakes = false;
    for (int i = 0; i < chain.size(); ++i) {
        Plugin& plugin = *chain.stage(i).plugin;
        watched::doing(i, watched::Doing::settingUp);
        takes.push_back(chain.stage(i).host->midiWanted() ||
                        plugin.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")) > 0 ||
                        plugin.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")) > 0);
        anyTakes = anyTakes || takes.back();
    }
    for (int i = 0; i < chain.size(); ++i) {
        if (takes[static_cast<std::size_t>(i)]) continue;
        const std::string& name = chain.stage(i).name;
        if (anyTakes) {
            chain.stage(i).renderer->setMidi({});
            note(quiet, "plug-in " + inQuotes(name) + " does not say it takes MIDI; it gets none");
        } else {
            warn(quiet, "plug-in " + inQuotes(name) + " does not say it takes MIDI; sending it anyway");
        }
    }
}

// Where the frames to render come from: the input file, or silence of the
// render's length when there is none.
class RenderInput {
public:
    RenderInput(const RenderOptions& options, const std::optional<RawLayout>& raw) {
        if (!options.input.empty()) file.emplace(options.input, options.zeroNonFinite, raw);
    }

    bool fromFile() const { return file.has_value(); }
    int channels() const { return file ? file->channels() : 0; }
    // -1 when the file does not say.
    int64_t frames() const { return file ? file->frames() : silentFrames; }
    void setSilentLength(int64_t frames) { silentFrames = frames; }

    // Frames read into `interleaved` (none are written without a file).
    int read(float* interleaved, int frames) {
        if (file) return static_cast<int>(file->read(interleaved, frames));
        const auto count = static_cast<int>(std::min<int64_t>(frames, silentFrames - silentDone));
        silentDone += count;
        return count;
    }

    AudioReader& reader() { return *file; }

private:
    std::optional<AudioReader> file;
    int64_t silentFrames = 0;
    int64_t silentDone = 0;
};

// Without an input file the first plug-in must make sound of its own: an
// effect there is most likely an input file given without OUT, which would
// be overwritten.
void requireInstrument(Plugin& plugin) {
    const AEffect* effect = plugin.effect();
    if ((effect->flags & effFlagsIsSynth) != 0 || effect->numInputs == 0) return;
    throw UsageError("plug-in " + inQuotes(plugin.displayName()) + " takes audio input and is no instrument; render " +
                     "it with an input file: render PLUGIN IN OUT");
}

// A render without an input file lasts --length, or as long as the MIDI
// file's events.
int64_t silentLength(const RenderPlan& plan, const std::vector<TimedMidiMessage>& fileEvents, double sampleRate) {
    int64_t frames = 0;
    if (plan.length)
        frames = toFrames(*plan.length, sampleRate);
    else
        for (const auto& event : fileEvents) frames = std::max(frames, toFrames(event.time, sampleRate));
    if (static_cast<double>(frames) > kMaxSilentSeconds * sampleRate)
        throw Failure("a render without an input file lasts at most 24 hours; " +
                      std::string(plan.length ? "--length" : "the MIDI file") + " asks for " +
                      std::to_string(static_cast<double>(frames) / sampleRate) + " s");
    return frames;
}

// The pre-roll in frames: --preroll, else a second (at least the frames the
// glides of this suite's effects take), in whole blocks so that the input
// starts on a block of its own.
int64_t prerollFrames(const RenderPlan& plan, double sampleRate, int blockSize) {
    int64_t frames = 0;
    if (plan.preroll) {
        frames = toFrames(*plan.preroll, sampleRate);
        if (static_cast<double>(frames) > kMaxPrerollSeconds * sampleRate)
            throw UsageError("--preroll is at most 60 s");
    } else {
        frames = std::max(kLeastDefaultPrerollFrames, toFrames({kDefaultPrerollSeconds, true}, sampleRate));
    }
    return (frames + blockSize - 1) / blockSize * blockSize;
}

// A length or tail that is not 0 and shorter than a block is most likely a
// time meant in other units.
void checkTimesAgainstBlock(const RenderPlan& plan, const RenderOptions& options, double sampleRate) {
    const auto frameText = [](int64_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); };
    if (plan.length) {
        const int64_t frames = toFrames(*plan.length, sampleRate);
        if (frames < options.blockSize)
            throw UsageError("--length " + inQuotes(options.length) + " is " + frameText(frames) +
                             ", less than one block (" + std::to_string(options.blockSize) + "); a time is " +
                             kTimeSyntax);
    }
    if (!plan.tail.automatic) {
        const int64_t frames = toFrames(plan.tail.time, sampleRate);
        if (static_cast<double>(frames) > kMaxTailSeconds * sampleRate)
            throw UsageError("--tail " + inQuotes(options.tail) + " is longer than 3600 s");
        if (frames > 0 && frames < options.blockSize)
            note(options.quiet, "--tail " + inQuotes(options.tail) + " is " + frameText(frames) +
                                    ", less than one block (" + std::to_string(options.blockSize) + ")");
    }
}

std::string secondsText(int64_t frames, double sampleRate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / sampleRate);
    return text;
}

// Automation and MIDI the render never reached: times past the end of the
// input (and tail), most likely in the wrong unit or for a longer file.
void noteEventsAfterEnd(Chain& chain, int64_t renderedFrames, double sampleRate, bool quiet) {
    std::size_t points = 0, events = 0;
    int64_t first = -1;
    for (int i = 0; i < chain.size(); ++i) {
        const Renderer& renderer = *chain.stage(i).renderer;
        points += renderer.pendingAutomation();
        events = std::max(events, renderer.pendingMidi());
        const int64_t frame = renderer.firstPendingFrame();
        if (frame >= 0 && (first < 0 || frame < first)) first = frame;
    }
    if (points == 0 && events == 0) return;
    std::string what;
    if (points > 0) what = std::to_string(points) + (points == 1 ? " automation point" : " automation points");
    if (events > 0)
        what += (what.empty() ? "" : " and ") + std::to_string(events) + (events == 1 ? " MIDI event" : " MIDI events");
    const bool one = points + events == 1;
    note(quiet, what + (one ? " falls" : " fall") + " after the end of the render (" +
                    secondsText(renderedFrames, sampleRate) + "), " + (one ? "at " : "the first at ") +
                    secondsText(first, sampleRate) + (one ? ", and was not applied" : ", and were not applied"));
}

// What becomes of the last plug-in's samples on their way to the file: the
// gain, a count of the samples an integer or lossy format clips, and for
// --normalize a float copy of the whole output, scaled once its peak is known.
class OutputStage {
public:
    OutputStage(AudioWriter& writer, int channels, int format, double gain, bool normalize)
        : writer(writer),
          channels(static_cast<std::size_t>(channels)),
          clips((format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT),
          gain(static_cast<float>(gain)) {
        if (!normalize) return;
        const int descriptor = openScratchFile();
        scratch = descriptor < 0 ? nullptr : fdopen(descriptor, "w+b");
        if (scratch == nullptr) throw Failure(std::string("--normalize: no scratch file: ") + std::strerror(errno));
    }
    ~OutputStage() {
        if (scratch != nullptr) std::fclose(scratch);
    }
    OutputStage(const OutputStage&) = delete;
    OutputStage& operator=(const OutputStage&) = delete;

    void write(float* interleaved, int64_t frames) {
        const auto count = static_cast<std::size_t>(frames) * channels;
        if (gain != 1.0f)
            for (std::size_t i = 0; i < count; ++i) interleaved[i] *= gain;
        for (std::size_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(interleaved[i]));
        if (scratch != nullptr) {
            if (std::fwrite(interleaved, sizeof(float), count, scratch) != count)
                throw Failure(std::string("--normalize: cannot keep the output in a scratch file: ") +
                              std::strerror(errno));
            return;
        }
        countClips(interleaved, count);
        writer.write(interleaved, frames);
    }

    // Frames of silence; returns how many.
    int64_t writeSilence(int64_t frames) {
        std::vector<float> silence(static_cast<std::size_t>(frames) * channels, 0.0f);
        write(silence.data(), frames);
        return frames;
    }

    // Writes what --normalize kept, then says what was clipped.
    void finish(bool quiet) {
        if (scratch != nullptr) normalizeFromScratch(quiet);
        if (clipped == 0) return;
        char level[32];
        std::snprintf(level, sizeof level, "%+.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
        note(quiet, std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") +
                        " above full scale clipped in the output (peak " + level +
                        "); --normalize or --gain keeps them, as does float output where the format has it");
    }

private:
    void countClips(const float* interleaved, std::size_t count) {
        if (!clips) return;
        for (std::size_t i = 0; i < count; ++i)
            if (std::fabs(interleaved[i]) > 1.0f) ++clipped;
    }

    void normalizeFromScratch(bool quiet) {
        const double target = std::pow(10.0, kNormalizePeakDb / 20.0);
        const float factor = peak > 0.0f ? static_cast<float>(target / peak) : 1.0f;
        if (peak > 0.0f) {
            char text[96];
            std::snprintf(text, sizeof text, "--normalize: peak %.1f dBFS, gain %+.2f dB", 20.0 * std::log10(peak),
                          20.0 * std::log10(static_cast<double>(factor)));
            note(quiet, text);
        }
        std::rewind(scratch);
        constexpr std::size_t kFrames = 4096;
        std::vector<float> buffer(kFrames * channels);
        for (;;) {
            const std::size_t got = std::fread(buffer.data(), sizeof(float) * channels, kFrames, scratch);
            if (got == 0) break;
            for (std::size_t i = 0; i < got * channels; ++i) buffer[i] *= factor;
            countClips(buffer.data(), got * channels);
            writer.write(buffer.data(), static_cast<int64_t>(got));
        }
        if (std::ferror(scratch) != 0) throw Failure("--normalize: cannot read back its scratch file");
        peak *= factor;
    }

    AudioWriter& writer;
    std::size_t channels;
    bool clips;  // integer samples, or a lossy codec whose decoders clip
    float gain;
    float peak = 0.0f;
    int64_t clipped = 0;
    std::FILE* scratch = nullptr;
};

}  // namespace

int runRender(const RenderOptions& options) {
    RenderPlan plan = planRender(options);
    // Audio on standard output: plug-ins' own printing goes to stderr, from
    // the name lookup (which may load plug-ins) to the end.
    const PluginOutputToStderr keepAudioClean(isStandardStream(options.output));
    std::vector<std::string> pluginPaths;
    for (const auto& plugin : options.plugins) pluginPaths.push_back(resolvePlugin(plugin));
    RenderInput input(options, plan.rawInput);
    std::optional<AudioReader> sideChainReader;
    if (!options.sideChain.empty()) sideChainReader.emplace(options.sideChain, options.zeroNonFinite);
    std::error_code sameError;
    for (const auto* other : {&options.input, &options.sideChain})
        if (!other->empty() && !isStandardStream(*other) && !isStandardStream(options.output) &&
            std::filesystem::equivalent(*other, options.output, sameError))
            throw Failure("output file " + inQuotes(options.output) + " is the " +
                          (other == &options.input ? "input" : "side-chain") + " file");
    std::vector<TimedMidiMessage> fileEvents;
    if (!options.midiFile.empty()) fileEvents = readMidiFile(options.midiFile);
    for (const auto& message : fileEvents) plan.midi.push_back(message);

    const double sampleRate =
        options.sampleRate.value_or(input.fromFile() ? input.reader().sampleRate() : kDefaultSampleRate);
    // The output keeps the input's rate; without one it is the plug-ins' rate.
    const int fileRate = input.fromFile() ? input.reader().sampleRate() : static_cast<int>(std::lround(sampleRate));
    checkTimesAgainstBlock(plan, options, sampleRate);
    if (!input.fromFile()) input.setSilentLength(silentLength(plan, fileEvents, sampleRate));
    if (sideChainReader && sideChainReader->sampleRate() != fileRate)
        throw Failure("side-chain file " + inQuotes(options.sideChain) + " is at " +
                      std::to_string(sideChainReader->sampleRate()) + " Hz and the " +
                      (input.fromFile() ? "input file" : "output") + " at " + std::to_string(fileRate) + " Hz");

    for (const auto& path : pluginPaths) loadInChildFirst(path);
    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.accumulate = options.accumulate;
    watched::setFormat(sampleRate, options.blockSize, static_cast<int>(pluginPaths.size()));
    Chain chain(pluginPaths, Transport(options.tempo.value_or(120.0), plan.signature), settings);
    if (!input.fromFile()) requireInstrument(*chain.stage(0).plugin);
    std::vector<ChannelSelection> selections;
    for (const auto& stage : plan.stages) selections.push_back(stage.channels);
    const auto notes =
        chain.route({input.channels(), sideChainReader ? sideChainReader->channels() : 0, plan.stages[0].channels, {}},
                    selections, plan.sideChainPins);
    for (const auto& line : notes) note(options.quiet, line);
    if (sideChainReader && sideChainReader->frames() >= 0 && input.frames() >= 0 &&
        sideChainReader->frames() < input.frames())
        note(options.quiet, "the side-chain file ends " + std::to_string(input.frames() - sideChainReader->frames()) +
                                " frames before the " + (input.fromFile() ? "input file" : "render") +
                                "; silence follows it");
    const auto midi = schedule(plan.midi, sampleRate);
    const int64_t preroll = prerollFrames(plan, sampleRate, options.blockSize);
    for (int i = 0; i < chain.size(); ++i) {
        ChainStage& stage = chain.stage(i);
        watched::doing(i, watched::Doing::settingUp);
        stage.renderer->setStartPosition(-preroll);
        stage.renderer->prepare();
        configure(*stage.plugin, *stage.renderer, plan.stages[static_cast<std::size_t>(i)], midi, sampleRate);
    }
    for (int i = 0; i < chain.size(); ++i) {
        watched::doing(i, watched::Doing::switchingOn);
        chain.stage(i).renderer->start();
    }
    routeMidi(chain, options.quiet);
    // Silence with the transport running up to frame 0: parameters reach the
    // values asked for, and a delay set in the first blocks is known, before
    // the input's first frame.
    for (int64_t left = preroll; left > 0;) {
        const int frames = static_cast<int>(std::min<int64_t>(options.blockSize, left));
        chain.process({nullptr, 0, 0}, {nullptr, 0, 0}, frames);
        left -= frames;
    }
    // The output drops the first `latency` frames and gets as many more of
    // silence fed after the input, so it lines up with the input and keeps
    // the delayed end.
    int64_t latency = chainLatency(chain, options, sampleRate);
    int64_t framesToDrop = latency, silenceToFlush = latency;

    // The most the output can hold: the input and the longest tail.
    const int64_t largestFrames = input.frames() < 0 || input.frames() >= SF_COUNT_MAX / 2
                                      ? -1
                                      : input.frames() + toFrames(plan.tail.time, sampleRate) + options.blockSize;
    const Renderer& last = chain.last();
    const std::string& lastName = chain.stage(chain.size() - 1).name;
    const int outputs = last.outputCount();
    AudioWriter writer(options.output, plan.format, fileRate, outputs, largestFrames, kClassicSizeLimitBytes,
                       keepAudioClean.standardOutput());
    const std::string formNote = writer.formNote();
    if (!formNote.empty()) warn(options.quiet, formNote);
    if (input.fromFile()) writer.setTags(input.reader().tags());
    OutputStage output(writer, outputs, plan.format, plan.gain, options.normalize);
    const auto block = static_cast<std::size_t>(options.blockSize);
    std::vector<float> mainBlock(block * static_cast<std::size_t>(input.channels()));
    std::vector<float> sideChainBlock(sideChainReader ? block * static_cast<std::size_t>(sideChainReader->channels())
                                                      : 0);
    std::vector<float> interleaved(block * static_cast<std::size_t>(outputs));
    Progress progress(!options.quiet, input.frames(), sampleRate);
    TailEnd tail(plan.tail, sampleRate);
    bool inTail = false;
    int64_t written = 0;
    for (;;) {
        FileBlock main{mainBlock.data(), input.channels(), 0};
        FileBlock sideChain{sideChainBlock.data(), sideChainReader ? sideChainReader->channels() : 0, 0};
        int frames = 0;
        if (!inTail) {
            main.frames = input.read(mainBlock.data(), options.blockSize);
            if (sideChainReader && main.frames > 0)
                sideChain.frames = static_cast<int>(sideChainReader->read(sideChainBlock.data(), main.frames));
            frames = main.frames;
        }
        if (frames == 0 && silenceToFlush > 0) {
            frames = static_cast<int>(std::min<int64_t>(options.blockSize, silenceToFlush));
            silenceToFlush -= frames;
        }
        if (frames == 0) {
            inTail = true;
            frames = tail.nextBlock(options.blockSize);
            if (frames <= 0) break;
        }
        chain.process(main, sideChain, frames);
        // A delay that changed in this block: a longer one drops as many
        // more frames and flushes as many more at the end; a shorter one
        // gets the frames it skipped as silence.
        const int64_t delayNow = currentChainDelay(chain, options, sampleRate);
        if (delayNow != latency) {
            note(options.quiet, std::string(chain.size() == 1 ? "the plug-in's" : "the chain's") +
                                    " delay changed from " + std::to_string(latency) + " to " +
                                    std::to_string(delayNow) + " samples at frame " + std::to_string(written) +
                                    "; the output is realigned");
            int64_t change = delayNow - latency;
            latency = delayNow;
            if (change > 0) {
                framesToDrop += change;
                if (!inTail) silenceToFlush += change;
            } else {
                change = -change;
                const int64_t undropped = std::min(framesToDrop, change);
                framesToDrop -= undropped;
                silenceToFlush = std::max<int64_t>(0, silenceToFlush - change);
                written += output.writeSilence(change - undropped);
            }
        }
        const int drop = static_cast<int>(std::min<int64_t>(framesToDrop, frames));
        framesToDrop -= drop;
        checkFinite(last, drop, frames - drop, written, lastName);
        const int keep = tail.follow(last, drop, frames - drop, inTail);
        for (int channel = 0; channel < outputs; ++channel) {
            const float* samples = last.output(channel) + drop;
            for (std::size_t i = 0; i < static_cast<std::size_t>(keep); ++i)
                interleaved[i * static_cast<std::size_t>(outputs) + static_cast<std::size_t>(channel)] = samples[i];
        }
        output.write(interleaved.data(), keep);
        written += keep;
        progress.update(last.position(), tail.framesDone());
    }
    for (int i = 0; i < chain.size(); ++i) {
        watched::doing(i, watched::Doing::switchingOff);
        chain.stage(i).renderer->stop();
    }
    watched::doing(-1, watched::Doing::nothing);
    progress.finish();
    if (tail.stoppedAtCap())
        warn(options.quiet, "--tail auto stopped at its cap of " +
                                std::to_string(static_cast<int>(kAutoTailLimitSeconds)) +
                                " s; the output was still sounding");
    noteEventsAfterEnd(chain, written, sampleRate, options.quiet);
    output.finish(options.quiet);
    writer.commit();
    // A stream's length was not known: the form came with its end.
    if (formNote.empty() && !writer.formNote().empty()) warn(options.quiet, writer.formNote());
    return 0;
}

namespace {

bool looksLikeAudioFile(const std::string& name) {
    if (isStandardStream(name)) return true;
    const std::string extension = lowercase(std::filesystem::path(name).extension().string());
    for (const char* audio : {".wav", ".aif", ".aiff", ".flac", ".ogg", ".raw"})
        if (extension == audio) return true;
    return false;
}

// PLUGIN... [IN] OUT: the last is the output; the one before it the input,
// unless there are only two or --length makes it a render without one.
void splitPositionals(const std::vector<std::string>& names, RenderOptions& options) {
    options.output = names.back();
    std::size_t plugins = names.size() - 1;
    if (names.size() > 2 && options.length.empty()) options.input = names[--plugins];
    options.plugins.assign(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(plugins));
    if (!options.length.empty() && names.size() > 2 && looksLikeAudioFile(names[plugins - 1]))
        throw UsageError(inQuotes(names[plugins - 1]) +
                         " is no plug-in: --length renders without an input file; leave it out to render a file");
}

}  // namespace

CommandAction defineRender(CLI::App& command) {
    auto options = std::make_shared<RenderOptions>();
    // Read into plain values first: the options struct tells "not given" apart.
    auto rate = std::make_shared<double>(0.0);
    auto tempo = std::make_shared<double>(0.0);
    auto positionals = std::make_shared<std::vector<std::string>>();
    command
        .add_option("PLUGIN... [IN] OUT", *positionals,
                    "Plug-in files or names as list finds them, run in series in this order; the input audio "
                    "file (any format libsndfile reads, or - for standard input), left out for PLUGIN OUT and with "
                    "--length; the output file: .wav, .aiff, .flac or .ogg, or - for standard output")
        ->required()
        ->expected(2, -1);
    command
        .add_option("--param", options->parameters,
                    "[N:]NAME=VALUE; NAME is a parameter name or index, VALUE a number 0..1, a display text "
                    "(Type=Squash) or a number with the unit (\"Input Gain=-6dB\"); N: for plug-in N of a chain "
                    "(from 1, default 1). Repeatable")
        ->take_all()
        ->expected(1);
    command
        .add_option("--automate", options->automations,
                    "[N:]NAME@TIME=VALUE[,TIME=VALUE...]: changes at exact samples; TIME as every time: seconds "
                    "(1.5, 2s, 250ms, 1:02.5) or samples (66150smp). Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option("--program", options->programs, "[N:]PROGRAM: program number to select before rendering")
        ->take_all()
        ->expected(1);
    command
        .add_option("--preset", options->presets,
                    "[N:]FILE: program (.fxp), bank (.fxb) or plughost text preset to apply after --program, before "
                    "--param; with no such file, a program by its name (an LV2 preset by its label or URI)")
        ->take_all()
        ->expected(1);
    command.add_option("--length", options->length,
                       "Length of a render without an input file: a time (10, 250ms, 1:30, 480000smp); every "
                       "name but OUT is then a plug-in");
    command.add_option("--block", options->blockSize, "Frames per processing call, 1 to 8192 (default 512)");
    command.add_option("--rate", *rate, "Sample rate told to the plug-ins (default: the file's; 44100 without one)");
    command.add_option("--tail", options->tail,
                       "Silence after the input (a time: 2, 2s, 500ms, 96000smp; up to 3600 s), or auto: until "
                       "the output stays below -90 dBFS for a second (30 s at most)");
    command.add_option("--format", options->format, "Output samples: float, 16 or 24 (default float; FLAC 24)")
        ->check([](const std::string& text) { return text.empty() ? "is empty; use float, 16 or 24" : ""; });
    command.add_option("--type", options->type,
                       "Output container: wav, aiff, flac, ogg or raw (headerless little-endian samples; default: "
                       "OUT's extension; wav for -)");
    command.add_option("--raw-input", options->rawInput,
                       "RATE:CHANNELS (48000:2): IN is headerless little-endian 32-bit float samples, interleaved");
    command.add_option("--tempo", *tempo, "Tempo of the transport in BPM (default 120)");
    command.add_option("--time-signature", options->timeSignature, "Time signature N/D (default 4/4)");
    command
        .add_option("--cc", options->controlChanges,
                    "TIME:CONTROLLER=VALUE: a MIDI control change on channel 1 (TIME as for --automate). "
                    "Repeatable")
        ->take_all()
        ->expected(1);
    command
        .add_option("--program-change", options->programChanges,
                    "TIME:N: a MIDI program change on channel 1. Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option("--midi-file", options->midiFile,
                       "Standard MIDI File whose events the plug-ins receive; without an input file and --length "
                       "it sets the length");
    command.add_flag("--accumulate", options->accumulate,
                     "Call the accumulating process into zeroed outputs instead of processReplacing");
    command.add_flag("--zero-non-finite", options->zeroNonFinite,
                     "Render NaN and infinite input samples as 0 instead of refusing the input");
    command
        .add_option("--channels", options->channels,
                    "[N:]LIST: input file channels for the plug-in's main inputs: numbers from 1 (2,1), one number "
                    "for all, or mix (their mean); needed when the file has more channels than those inputs. With "
                    "N: the outputs of plug-in N-1 that feed plug-in N")
        ->take_all()
        ->expected(1)
        ->check([](const std::string& text) { return text.empty() ? "is empty; use channel numbers or mix" : ""; });
    command.add_option("--sidechain", options->sideChain,
                       "Audio file for the plug-in's side-chain inputs (silence without it)");
    command.add_option("--sidechain-pins", options->sideChainPins,
                       "LIST: the plug-in's inputs (numbers from 1, its last ones: 3,4) that are side-chain inputs, "
                       "for plug-ins that do not label them");
    command.add_flag("!--no-latency-compensation", options->latencyCompensation,
                     "Keep the plug-in's reported delay in the output instead of taking it out");
    command.add_option("--preroll", options->preroll,
                       "Silence fed before the input, with the transport running up to its start, so that "
                       "settings settle (a time, default 1 s; at most 60 s; 0 for none)");
    command.add_flag(
        "--no-preroll", [options](std::int64_t) { options->preroll = "0"; },
        "The same as --preroll 0: the input's first frame is the plug-in's first");
    command.add_option("--gain", options->gain, "Gain applied to the output before it is written, in dB (-6dB)");
    command.add_flag("--normalize", options->normalize,
                     "Scale the output so its peak is at -1 dBFS (the output is kept in a scratch file until then)");
    command.add_flag("--quiet", options->quiet, "No progress bar, no notes and no warnings");
    return [options, positionals, rate, tempo, &command] {
        if (command.count("--rate") > 0) options->sampleRate = *rate;
        if (command.count("--tempo") > 0) options->tempo = *tempo;
        splitPositionals(*positionals, *options);
        // In a child that plughost watches: a plug-in that crashes while
        // rendering or hangs while closing ends the render with one line
        // and no partial output.
        return watched::run([&] { return runRender(*options); });
    };
}

}  // namespace plughost
