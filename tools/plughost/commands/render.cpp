// plughost render: an audio file through a plug-in into a new file with a
// channel for each of its outputs.
#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio_file.h"
#include "channel_routing.h"
#include "commands/commands.h"
#include "errors.h"
#include "host.h"
#include "midi_file.h"
#include "parameter_value.h"
#include "plugin.h"
#include "plugin_output.h"
#include "plugin_pins.h"
#include "plugin_search.h"
#include "preset.h"
#include "progress.h"
#include "renderer.h"
#include "scan.h"
#include "text.h"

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

struct TailRequest {
    bool automatic = false;
    double seconds = 0.0;
};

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

// Refuses a block with a NaN or infinite sample: such output is a fault of
// the plug-in, not audio to write.
void checkFinite(const Renderer& renderer, int start, int frames, int64_t firstFrame, const std::string& pluginName) {
    for (int channel = 0; channel < renderer.outputCount(); ++channel) {
        const float* samples = renderer.output(channel);
        for (int i = start; i < start + frames; ++i) {
            if (std::isfinite(samples[i])) continue;
            throw Failure("plug-in " + inQuotes(pluginName) + " wrote a non-finite sample (" +
                          (std::isnan(samples[i]) ? "NaN" : "infinity") + ") at frame " +
                          std::to_string(firstFrame + i - start) + " of output " + std::to_string(channel + 1) +
                          "; no output written");
        }
    }
}

// Everything the command line alone decides, checked before any file or
// plug-in is touched.
struct RenderPlan {
    TailRequest tail;
    TimeSignature signature;
    int format = 0;
    Preset preset;
    std::vector<ParameterAssignment> assignments;
    std::vector<AutomationRequest> automation;
    std::vector<TimedMidiMessage> midi;
    ChannelSelection channels;
};

RenderPlan planRender(const RenderOptions& options) {
    if (options.blockSize < 1 || options.blockSize > kMaxBlockSize)
        throw UsageError("--block " + std::to_string(options.blockSize) + " is outside 1 to 8192");
    if (options.sampleRate && !(*options.sampleRate > 0.0 && *options.sampleRate <= kMaxSampleRate))
        throw UsageError("--rate must be a number of hertz above 0 and at most 10000000");
    if (options.tempo && !(*options.tempo > 0.0 && *options.tempo <= 1000.0))
        throw UsageError("--tempo must be a number of beats per minute above 0 and at most 1000");
    if (options.program && *options.program < 0) throw UsageError("--program must be 0 or more");
    RenderPlan plan;
    plan.tail = parseTail(options.tail);
    plan.signature = parseTimeSignature(options.timeSignature);
    plan.format = outputFormat(options.output, options.type, parseSampleFormat(options.format));
    if (isStandardStream(options.input) && isStandardStream(options.sideChain))
        throw UsageError("standard input (\"-\") can be the input or the side-chain file, not both");
    if (!options.preset.empty()) plan.preset = readPreset(options.preset);
    for (const auto& text : options.parameters) plan.assignments.push_back(parseAssignment(text, "--param"));
    for (const auto& text : options.automations) plan.automation.push_back(parseAutomation(text));
    for (const auto& text : options.controlChanges) plan.midi.push_back(parseControlChange(text));
    for (const auto& text : options.programChanges) plan.midi.push_back(parseProgramChange(text));
    plan.channels = parseChannelSelection(options.channels);
    return plan;
}

// Program, parameters, automation and MIDI, in that order: a program may
// change parameters, and display texts may depend on other parameters.
void configure(Plugin& plugin, Renderer& renderer, const RenderOptions& options, const RenderPlan& plan,
               double sampleRate) {
    if (options.program) {
        if (*options.program >= plugin.programCount())
            throw Failure("plug-in " + inQuotes(plugin.displayName()) + " has no program " +
                          std::to_string(*options.program) + " (it has " + std::to_string(plugin.programCount()) +
                          ", numbered from 0)");
        plugin.dispatch(effBeginSetProgram);
        plugin.dispatch(effSetProgram, 0, *options.program);
        plugin.dispatch(effEndSetProgram);
    }
    applyPreset(plugin, plan.preset, options.preset);
    for (const auto& assignment : plan.assignments) {
        const int index = findParameter(plugin, assignment.parameter);
        plugin.setParameter(index, resolveValue(plugin, index, assignment.value));
    }
    std::vector<AutomationPoint> points;
    for (const auto& request : plan.automation) {
        const int index = findParameter(plugin, request.parameter);
        for (const auto& [time, value] : request.changes)
            points.push_back({toFrames(time, sampleRate), index, resolveValue(plugin, index, value)});
    }
    renderer.setAutomation(std::move(points));
    renderer.setMidi(schedule(plan.midi, sampleRate));
}

// Decides where the output ends once the input is done: after a fixed
// tail, or (auto) on the frame that completes a quiet second.
class TailEnd {
public:
    TailEnd(const TailRequest& request, double sampleRate)
        : automatic(request.automatic),
          limitFrames(static_cast<int64_t>(std::llround(request.seconds * sampleRate))),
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

// The plug-in's delay to take out of the output, read once it is switched on
// (plug-ins settle it then); 0 when compensation is off or the figure is not
// one a plug-in can mean.
int64_t latencyToCompensate(Plugin& plugin, const RenderOptions& options, double sampleRate) {
    const VstInt32 delay = plugin.effect()->initialDelay;
    if (!options.latencyCompensation || delay == 0) return 0;
    if (delay < 0 || delay > kMaxLatencySeconds * sampleRate) {
        warn(options.quiet, "plug-in " + inQuotes(plugin.displayName()) + " reports a delay of " +
                                std::to_string(delay) + " samples; not compensated");
        return 0;
    }
    note(options.quiet, "the plug-in's delay of " + std::to_string(delay) +
                            " samples is compensated (--no-latency-compensation keeps it)");
    return delay;
}

}  // namespace

int runRender(const RenderOptions& options) {
    RenderPlan plan = planRender(options);
    // Audio on standard output: plug-ins' own printing goes to stderr, from
    // the name lookup (which may load plug-ins) to the end.
    const PluginOutputToStderr keepAudioClean(isStandardStream(options.output));
    const std::string pluginPath = resolvePlugin(options.plugin);
    AudioReader reader(options.input, options.zeroNonFinite);
    std::optional<AudioReader> sideChainReader;
    if (!options.sideChain.empty()) sideChainReader.emplace(options.sideChain, options.zeroNonFinite);
    std::error_code sameError;
    for (const auto* other : {&options.input, &options.sideChain})
        if (!isStandardStream(*other) && !isStandardStream(options.output) &&
            std::filesystem::equivalent(*other, options.output, sameError))
            throw Failure("output file " + inQuotes(options.output) + " is the " +
                          (other == &options.input ? "input" : "side-chain") + " file");
    if (sideChainReader && sideChainReader->sampleRate() != reader.sampleRate())
        throw Failure("side-chain file " + inQuotes(options.sideChain) + " is at " +
                      std::to_string(sideChainReader->sampleRate()) + " Hz and the input file at " +
                      std::to_string(reader.sampleRate()) + " Hz");
    if (!options.midiFile.empty())
        for (const auto& message : readMidiFile(options.midiFile)) plan.midi.push_back(message);

    const double sampleRate = options.sampleRate.value_or(reader.sampleRate());
    loadInChildFirst(pluginPath);
    Host host;
    host.setTransport(Transport(options.tempo.value_or(120.0), plan.signature));
    Plugin plugin(pluginPath, host);
    const std::string pluginName = plugin.displayName();
    RenderSettings settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = options.blockSize;
    settings.accumulate = options.accumulate;
    Renderer renderer(plugin, host, settings);
    const ChannelRouting routing = planRouting(
        readPins(plugin), {reader.channels(), sideChainReader ? sideChainReader->channels() : 0, plan.channels});
    for (const auto& line : routing.notes) note(options.quiet, line);
    if (sideChainReader && sideChainReader->frames() >= 0 && reader.frames() >= 0 &&
        sideChainReader->frames() < reader.frames())
        note(options.quiet, "the side-chain file ends " + std::to_string(reader.frames() - sideChainReader->frames()) +
                                " frames before the input file; silence follows it");
    renderer.prepare();
    configure(plugin, renderer, options, plan, sampleRate);
    renderer.start();
    // Plug-ins ask for MIDI when they are switched on, if at all.
    if (renderer.usesMidi() && !host.midiWanted() &&
        plugin.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")) <= 0 &&
        plugin.dispatch(effCanDo, 0, 0, const_cast<char*>("receiveVstEvents")) <= 0)
        warn(options.quiet, "plug-in " + inQuotes(pluginName) + " does not say it takes MIDI; sending it anyway");
    // The output drops the first `latency` frames and gets as many more of
    // silence fed after the input, so it lines up with the input and keeps
    // the delayed end.
    const int64_t latency = latencyToCompensate(plugin, options, sampleRate);
    int64_t framesToDrop = latency, silenceToFlush = latency;

    // The most the output can hold: the input and the longest tail.
    const int64_t largestFrames =
        reader.frames() < 0 || reader.frames() >= SF_COUNT_MAX / 2
            ? -1
            : reader.frames() + static_cast<int64_t>(std::ceil(plan.tail.seconds * sampleRate)) + options.blockSize;
    const int outputs = renderer.outputCount();
    AudioWriter writer(options.output, plan.format, reader.sampleRate(), outputs, largestFrames, kClassicSizeLimitBytes,
                       keepAudioClean.standardOutput());
    if (!writer.formNote().empty()) warn(options.quiet, writer.formNote());
    const auto block = static_cast<std::size_t>(options.blockSize);
    std::vector<float> mainBlock(block * static_cast<std::size_t>(reader.channels()));
    std::vector<float> sideChainBlock(sideChainReader ? block * static_cast<std::size_t>(sideChainReader->channels())
                                                      : 0);
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(renderer.inputCount()), std::vector<float>(block));
    std::vector<float*> inputPointers;
    for (auto& input : inputs) inputPointers.push_back(input.data());
    std::vector<float> interleaved(block * static_cast<std::size_t>(outputs));
    Progress progress(!options.quiet, reader.frames(), sampleRate);
    TailEnd tail(plan.tail, sampleRate);
    bool inTail = false;
    int64_t written = 0;
    for (;;) {
        FileBlock main{mainBlock.data(), reader.channels(), 0};
        FileBlock sideChain{sideChainBlock.data(), sideChainReader ? sideChainReader->channels() : 0, 0};
        int frames = 0;
        if (!inTail) {
            main.frames = static_cast<int>(reader.read(mainBlock.data(), options.blockSize));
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
        feedInputs(routing, main, sideChain, inputPointers.data(), frames);
        renderer.process(inputPointers.data(), frames);
        const int drop = static_cast<int>(std::min<int64_t>(framesToDrop, frames));
        framesToDrop -= drop;
        checkFinite(renderer, drop, frames - drop, written, pluginName);
        const int keep = tail.follow(renderer, drop, frames - drop, inTail);
        for (int channel = 0; channel < outputs; ++channel) {
            const float* samples = renderer.output(channel) + drop;
            for (std::size_t i = 0; i < static_cast<std::size_t>(keep); ++i)
                interleaved[i * static_cast<std::size_t>(outputs) + static_cast<std::size_t>(channel)] = samples[i];
        }
        writer.write(interleaved.data(), keep);
        written += keep;
        progress.update(renderer.position(), tail.framesDone());
    }
    renderer.stop();
    progress.finish();
    if (tail.stoppedAtCap())
        warn(options.quiet, "--tail auto stopped at its cap of " +
                                std::to_string(static_cast<int>(kAutoTailLimitSeconds)) +
                                " s; the output was still sounding");
    writer.commit();
    return 0;
}

CommandAction defineRender(CLI::App& command) {
    auto options = std::make_shared<RenderOptions>();
    // Read into plain values first: the options struct tells "not given" apart.
    auto rate = std::make_shared<double>(0.0);
    auto tempo = std::make_shared<double>(0.0);
    auto program = std::make_shared<int>(0);
    command.add_option("PLUGIN", options->plugin, "Plug-in file, or its name as list finds it")->required();
    command.add_option("IN", options->input, "Input audio file (any format libsndfile reads), or - for standard input")
        ->required();
    command.add_option("OUT", options->output, "Output file: .wav, .aiff, .flac or .ogg, or - for standard output")
        ->required();
    command
        .add_option("--param", options->parameters,
                    "NAME=VALUE; NAME is a parameter name or index, VALUE a number 0..1, a display text "
                    "(Type=Squash) or a number with the unit (\"Input Gain=-6dB\"). Repeatable")
        ->take_all()
        ->expected(1);
    command
        .add_option("--automate", options->automations,
                    "NAME@TIME=VALUE[,TIME=VALUE...]: changes at exact samples; TIME in seconds (1.5s, 250ms) or "
                    "samples (66150). Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option("--program", *program, "Program number to select before rendering");
    command.add_option("--preset", options->preset,
                       "Program (.fxp), bank (.fxb) or plughost text preset to apply after --program, before --param");
    command.add_option("--block", options->blockSize, "Frames per processing call, 1 to 8192 (default 512)");
    command.add_option("--rate", *rate, "Sample rate told to the plug-in (default: the file's)");
    command.add_option("--tail", options->tail,
                       "Seconds of silence after the input, or auto: until the output stays below -90 dBFS "
                       "for a second (30 s at most)");
    command.add_option("--format", options->format, "Output samples: float, 16 or 24 (default float; FLAC 24)")
        ->check([](const std::string& text) { return text.empty() ? "is empty; use float, 16 or 24" : ""; });
    command.add_option("--type", options->type,
                       "Output container: wav, aiff, flac or ogg (default: OUT's extension; wav for -)");
    command.add_option("--tempo", *tempo, "Tempo of the transport in BPM (default 120)");
    command.add_option("--time-signature", options->timeSignature, "Time signature N/D (default 4/4)");
    command
        .add_option("--cc", options->controlChanges,
                    "TIME:CONTROLLER=VALUE: a MIDI control change on channel 1. Repeatable")
        ->take_all()
        ->expected(1);
    command
        .add_option("--program-change", options->programChanges,
                    "TIME:N: a MIDI program change on channel 1. Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option("--midi-file", options->midiFile, "Standard MIDI File whose events the plug-in receives");
    command.add_flag("--accumulate", options->accumulate,
                     "Call the accumulating process into zeroed outputs instead of processReplacing");
    command.add_flag("--zero-non-finite", options->zeroNonFinite,
                     "Render NaN and infinite input samples as 0 instead of refusing the input");
    command
        .add_option("--channels", options->channels,
                    "Input file channels for the plug-in's main inputs: numbers from 1 (2,1), one number for "
                    "all, or mix (their mean). Needed when the file has more channels than those inputs")
        ->check([](const std::string& text) { return text.empty() ? "is empty; use channel numbers or mix" : ""; });
    command.add_option("--sidechain", options->sideChain,
                       "Audio file for the plug-in's side-chain inputs (silence without it)");
    command.add_flag("!--no-latency-compensation", options->latencyCompensation,
                     "Keep the plug-in's reported delay in the output instead of taking it out");
    command.add_flag("--quiet", options->quiet, "No progress bar, no notes and no warnings");
    return [options, rate, tempo, program, &command] {
        if (command.count("--rate") > 0) options->sampleRate = *rate;
        if (command.count("--tempo") > 0) options->tempo = *tempo;
        if (command.count("--program") > 0) options->program = *program;
        return runRender(*options);
    };
}

}  // namespace plughost
