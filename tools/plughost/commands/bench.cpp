// plughost bench: how fast plug-ins process, on noise and on the silence
// after a loud burst (where denormal arithmetic would show), each plug-in in
// a child process of its own, so that one that crashes costs only its row.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "commands/commands.h"
#include "formats/vst2/host.h"
#include "plugin/parameter_value.h"
#include "plugin/plugin.h"
#include "plugin/plugin_output.h"
#include "plugin/plugin_search.h"
#include "process/child_process.h"
#include "process/scan.h"
#include "process/watched.h"
#include "rendering/renderer.h"

namespace plughost {

namespace {

// At 44100 Hz the burst is 4410 frames.
constexpr double kBurstSeconds = 0.1;
// A measurement has no time limit: slowness is what bench reports.
constexpr double kNoTimeLimitSeconds = 1e7;

// Two planar channels of equal length.
struct Signal {
    std::vector<float> left, right;
};

// A fixed seed, so that every run and every plug-in gets the same noise.
class Noise {
public:
    // A 32-bit xorshift with shifts 13, 17 and 5; dividing by 2^31 and subtracting 1 maps the
    // state to about -1 to 1.
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }

private:
    // A xorshift state of zero would stay zero, so the seed has to be nonzero.
    uint32_t state = 0x2545F491u;
};

// Each call starts a fresh Noise, so every signal with the same frame count holds the same
// samples; left and right take alternate values of the sequence.
Signal makeNoise(std::size_t frames, float amplitude) {
    Noise noise;
    Signal signal{std::vector<float>(frames), std::vector<float>(frames)};
    for (std::size_t i = 0; i < frames; ++i) {
        signal.left[i] = amplitude * noise.next();
        signal.right[i] = amplitude * noise.next();
    }
    return signal;
}

// Full-scale noise for the burst and zeros after it; min keeps the burst within signals shorter
// than 0.1 s.
Signal makeBurstThenSilence(std::size_t frames, double sampleRate) {
    Signal signal = makeNoise(frames, 1.0f);
    const auto burst = std::min(frames, static_cast<std::size_t>(kBurstSeconds * sampleRate));
    std::fill(signal.left.begin() + static_cast<std::ptrdiff_t>(burst), signal.left.end(), 0.0f);
    std::fill(signal.right.begin() + static_cast<std::ptrdiff_t>(burst), signal.right.end(), 0.0f);
    return signal;
}

struct Figures {
    double minNsPerFrame;
    double medianNsPerFrame;
    double timesRealTime;  // from the median
};

// The parameter --glide moves, and the value it is set to next.
struct Glide {
    // A null plugin means --glide was not given, and step does nothing.
    Plugin* plugin = nullptr;
    int index = -1;
    bool high = false;

    // high starts false, so the first step sets 0.75, then 0.25, and so on. One Glide is shared by
    // both measurements, so the alternation continues from the noise runs into the burst runs.
    void step() {
        if (plugin == nullptr) return;
        high = !high;
        plugin->setParameter(index, high ? 0.75f : 0.25f);
    }
};

// Each repeat times one whole pass over the signal and divides by its frame count; min is the
// fastest repeat and median the middle one.
Figures measure(Renderer& renderer, const Signal& signal, int blockSize, int repeats, double sampleRate, Glide& glide) {
    const std::size_t frames = signal.left.size();
    std::vector<float> outLeft(static_cast<std::size_t>(blockSize)), outRight(static_cast<std::size_t>(blockSize));
    std::vector<double> nsPerFrame;
    for (int repeat = 0; repeat < repeats; ++repeat) {
        // Each repeat starts from a freshly resumed plug-in.
        watched::doing(0, watched::Doing::switchingOff);
        renderer.stop();
        watched::doing(0, watched::Doing::switchingOn);
        renderer.start();
        const auto begin = std::chrono::steady_clock::now();
        // The last block is short: 441000 frames at block 512 give 861 full blocks and one of 168.
        for (std::size_t offset = 0; offset < frames; offset += static_cast<std::size_t>(blockSize)) {
            const int count =
                static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(blockSize), frames - offset));
            // Recorded before the call, so the offset of the block in progress stays recorded if
            // the plug-in never returns.
            watched::processing(0, static_cast<int64_t>(offset));
            glide.step();
            renderer.process(signal.left.data() + offset, signal.right.data() + offset, outLeft.data(), outRight.data(),
                             count);
        }
        // The timed span also includes the glide and watched calls made for every block.
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - begin;
        nsPerFrame.push_back(elapsed.count() / static_cast<double>(frames));
    }
    std::sort(nsPerFrame.begin(), nsPerFrame.end());
    const std::size_t middle = nsPerFrame.size() / 2;
    // Four repeats of 10, 11, 13 and 20 ns give a median of (11 + 13) / 2 = 12.
    const double median =
        nsPerFrame.size() % 2 == 1 ? nsPerFrame[middle] : (nsPerFrame[middle - 1] + nsPerFrame[middle]) / 2.0;
    // 1e9 / (median * rate): 100 ns per frame at 44100 Hz gives about 227 times real time.
    return {nsPerFrame.front(), median, 1e9 / (median * sampleRate)};
}

nlohmann::json toJson(const Figures& figures) {
    return {{"minNsPerFrame", figures.minNsPerFrame},
            {"medianNsPerFrame", figures.medianNsPerFrame},
            {"timesRealTime", figures.timesRealTime}};
}

Figures figuresFromJson(const nlohmann::json& json) {
    // Missing keys read as 0.
    return {json.value("minNsPerFrame", 0.0), json.value("medianNsPerFrame", 0.0), json.value("timesRealTime", 0.0)};
}

// problem empty means the figures are valid; crashed marks a child that died from a signal.
struct BenchRow {
    std::string name;
    std::string path;
    Figures noise{}, burst{};
    std::string problem;  // why it could not be measured, when it could not
    bool crashed = false;
};

// In the child: loads and measures the plug-in at path.
BenchRow benchPlugin(const std::string& path, const BenchOptions& options,
                     const std::vector<ParameterAssignment>& assignments, const Signal& noise, const Signal& burst) {
    loadInChildFirst(path);
    // The watched calls record format, name and stage; after a crash the parent reads them back
    // through watched::pluginName and watched::crashLine.
    watched::setFormat(options.sampleRate, options.blockSize, 1);
    watched::name(0, path);
    watched::doing(0, watched::Doing::loading);
    Host host;
    Plugin plugin(path, host);
    BenchRow row{plugin.displayName(), plugin.path(), {}, {}, {}};
    // Replaces the path with the display name, which the parent then uses in a crash row.
    watched::name(0, row.name);
    watched::doing(0, watched::Doing::settingUp);
    RenderSettings settings;
    settings.sampleRate = options.sampleRate;
    settings.blockSize = options.blockSize;
    Renderer renderer(plugin, host, settings);
    renderer.prepare();
    // Assignments come after prepare; measure starts the renderer before every repeat.
    for (const auto& assignment : assignments) applyAssignment(plugin, assignment);
    Glide glide;
    if (!options.glide.empty()) glide = {&plugin, findParameter(plugin, options.glide)};
    row.noise = measure(renderer, noise, options.blockSize, options.repeats, options.sampleRate, glide);
    // Both measurements use the same plug-in instance, noise first.
    row.burst = measure(renderer, burst, options.blockSize, options.repeats, options.sampleRate, glide);
    // measure leaves the renderer started, so it is stopped once here.
    watched::doing(0, watched::Doing::switchingOff);
    renderer.stop();
    watched::doing(0, watched::Doing::closing);
    return row;
}

// In the child: the row, or why there is none, as one JSON line.
void benchHere(const std::string& path, const BenchOptions& options,
               const std::vector<ParameterAssignment>& assignments, const Signal& noise, const Signal& burst,
               int answer) {
    nlohmann::json json;
    try {
        // The child's standard output goes nowhere: what the plug-in prints
        // there is kept with its standard error, which the parent passes on.
        const PluginOutputToStderr keepPrinting(true);
        const BenchRow row = benchPlugin(path, options, assignments, noise, burst);
        json = {{"name", row.name}, {"path", row.path}, {"noise", toJson(row.noise)}, {"burst", toJson(row.burst)}};
    } catch (const UsageError& error) {
        json = {{"usage", error.what()}};
    } catch (const std::exception& error) {
        json = {{"problem", error.what()}};
    }
    // Exactly one line reaches the parent, unless the child dies before getting here.
    writeAll(answer, json.dump() + "\n");
}

// Measures one plug-in in a child; a crash there becomes the row's problem.
BenchRow benchInChild(const std::string& name, const BenchOptions& options,
                      const std::vector<ParameterAssignment>& assignments, const Signal& noise, const Signal& burst) {
    // Resolved in the parent, before the child starts.
    const std::string path = resolvePlugin(name);
    watched::prepare();
    const ChildOutcome outcome = runInChild(
        [&](int answer) { benchHere(path, options, assignments, noise, burst, answer); }, kNoTimeLimitSeconds, true);
    // What the plug-in (or a sanitizer) said on stderr.
    std::cerr << outcome.errors << std::flush;
    BenchRow row{name, path, {}, {}, {}};
    // A signal comes first: whatever the answer holds, a crashed child's row is a crash.
    if (outcome.signal != 0) {
        row.problem = watched::crashLine(outcome.signal);
        row.crashed = true;
        if (!watched::pluginName(0).empty()) row.name = watched::pluginName(0);
        return row;
    }
    // Parsing without exceptions turns empty or broken output into a discarded value, which is not
    // an object.
    const auto json = nlohmann::json::parse(outcome.answer, nullptr, false);
    if (!json.is_object() || !outcome.exitedNormally()) {
        row.problem = "plug-in " + inQuotes(path) + " ended its process while being measured (exit status " +
                      std::to_string(outcome.exitStatus) + ")";
        return row;
    }
    // Rethrown so that runBench stops the whole run instead of recording one row.
    if (json.contains("usage")) throw UsageError(json.value("usage", ""));
    if (json.contains("problem")) {
        row.problem = json.value("problem", "");
        return row;
    }
    // Fields the child left out fall back to the parent's name and path.
    row.name = json.value("name", name);
    row.path = json.value("path", path);
    row.noise = figuresFromJson(json["noise"]);
    row.burst = figuresFromJson(json["burst"]);
    return row;
}

}  // namespace

int runBench(const BenchOptions& options) {
    if (!(options.seconds > 0.0 && options.seconds <= 3600.0))
        throw UsageError("--seconds must be above 0 and at most 3600");
    if (!(options.sampleRate >= 1.0 && options.sampleRate <= 1e7))
        throw UsageError("--rate must be a number of hertz from 1 to 10000000");
    if (options.blockSize < 1 || options.blockSize > 8192) throw UsageError("--block must be from 1 to 8192");
    if (options.repeats < 1 || options.repeats > 1000) throw UsageError("--repeats must be from 1 to 1000");
    // At least one frame: 10 s at 44100 Hz gives 441000.
    const auto frames =
        std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(options.seconds * options.sampleRate)));
    std::vector<ParameterAssignment> assignments;
    for (const auto& text : options.parameters) assignments.push_back(parseAssignment(text, "--param"));
    // Both signals are built once and shared by every plug-in, so all are measured on the same
    // input.
    const Signal noise = makeNoise(frames, 0.5f);
    const Signal burst = makeBurstThenSilence(frames, options.sampleRate);

    nlohmann::json results = nlohmann::json::array();
    bool headingPrinted = false;
    const auto printHeading = [] {
        std::printf("%-28s %27s   %27s\n%-28s %8s %8s %9s   %8s %8s %9s\n", "", "noise (ns per frame)",
                    "burst, then silence", "plug-in", "min", "median", "x realtime", "min", "median", "x realtime");
    };
    bool anyFailed = false;
    for (const auto& name : options.plugins) {
        // With --json, what plug-ins print is moved to stderr so stdout carries only the JSON
        // document.
        const PluginOutputToStderr keepJsonClean(options.json);
        BenchRow row;
        try {
            row = benchInChild(name, options, assignments, noise, burst);
            // A row's problem is thrown so that one handler reports both kinds of failure.
            if (!row.problem.empty()) throw Failure(row.problem);
        } catch (const UsageError&) {
            throw;
        } catch (const std::exception& error) {
            // One broken file must not cost the figures of the others.
            if (row.problem.empty()) row = {name, name, {}, {}, error.what()};
            anyFailed = true;
            std::fprintf(stderr, "plughost: %s\n", row.problem.c_str());
        }
        // JSON rows are collected and printed as one document at the end; text rows print and
        // flush as each plug-in finishes.
        if (options.json) {
            nlohmann::json entry{{"plugin", row.name}, {"path", row.path}};
            if (row.problem.empty()) {
                entry["noise"] = toJson(row.noise);
                entry["burstThenSilence"] = toJson(row.burst);
            } else {
                entry["problem"] = row.problem;
                if (row.crashed) entry["crashed"] = true;
            }
            results.push_back(entry);
            continue;
        }
        // The heading is printed lazily, just before the first text row.
        if (!headingPrinted) printHeading();
        headingPrinted = true;
        if (row.problem.empty())
            std::printf("%-28s %8.1f %8.1f %9.0fx   %8.1f %8.1f %9.0fx\n", row.name.c_str(), row.noise.minNsPerFrame,
                        row.noise.medianNsPerFrame, row.noise.timesRealTime, row.burst.minNsPerFrame,
                        row.burst.medianNsPerFrame, row.burst.timesRealTime);
        else
            std::printf("%-28s %s (not measured; the reason is on stderr)\n", row.name.c_str(),
                        row.crashed ? "CRASHED" : "BROKEN");
        std::fflush(stdout);
    }
    if (options.json)
        std::cout << nlohmann::json{{"sampleRate", options.sampleRate},
                                    {"blockSize", options.blockSize},
                                    {"seconds", options.seconds},
                                    {"repeats", options.repeats},
                                    {"plugins", results}}
                         .dump(2)
                  << '\n';
    // Every plug-in is still reported; any failure only turns the exit status into 1.
    return anyFailed ? 1 : 0;
}

CommandAction defineBench(CLI::App& command) {
    // Held by shared_ptr so the returned action and the parser share one BenchOptions; defaults
    // are those of BenchOptions.
    auto options = std::make_shared<BenchOptions>();
    command.add_option("PLUGIN", options->plugins, "Plug-in files or names")->required();
    command.add_option("--seconds", options->seconds, "Seconds of audio per repeat (default 10)");
    command.add_option("--rate", options->sampleRate, "Sample rate (default 44100)");
    command.add_option("--block", options->blockSize, "Frames per processing call (default 512)");
    command.add_option("--repeats", options->repeats, "Repeats; min and median are reported (default 5)");
    command
        .add_option("--param", options->parameters,
                    "NAME=VALUE set on every plug-in before measuring, as for render. Repeatable")
        ->take_all()
        ->expected(1);
    command.add_option("--glide", options->glide,
                       "A parameter set to 0.25 and 0.75 at alternate blocks, so a smoothed one never settles");
    command.add_flag("--json", options->json, "Print JSON instead of text");
    return [options] { return runBench(*options); };
}

}  // namespace plughost
