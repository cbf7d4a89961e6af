/*
 * Builds, routes and runs plug-ins in series, noting each step for the process watcher so a crash
 * can name the plug-in and what it was doing. The constructor loads stages in order, route plans
 * each stage's channel routing, and process hands each block down the chain through per-stage
 * interleaved buffers; the destructor closes stages one at a time.
 */
#include "rendering/chain.h"

#include <cmath>

#include "cli/errors.h"
#include "cli/text.h"
#include "plugin/plugin_pins.h"
#include "process/watched.h"

namespace plughost {

Chain::Chain(const std::vector<std::string>& paths, const Transport& transport, const RenderSettings& settings) {
    stages.reserve(paths.size());
    for (const auto& path : paths) {
        const int slot = static_cast<int>(stages.size());
        ChainStage stage;
        stage.host = std::make_unique<Host>();
        stage.host->setTransport(transport);
        // The path is noted before loading because the display name exists only once the plug-in
        // has loaded; a crash while loading is reported by path.
        watched::name(slot, path);
        watched::doing(slot, watched::Doing::loading);
        stage.plugin = std::make_unique<Plugin>(path, *stage.host);
        stage.name = stage.plugin->displayName();
        watched::name(slot, stage.name);
        watched::doing(slot, watched::Doing::settingUp);
        stage.renderer = std::make_unique<Renderer>(*stage.plugin, *stage.host, settings);
        const auto block = static_cast<std::size_t>(settings.blockSize);
        // Input buffers get a full block here, once, so process never allocates.
        stage.inputs.assign(static_cast<std::size_t>(stage.renderer->inputCount()), std::vector<float>(block));
        for (auto& input : stage.inputs) stage.inputPointers.push_back(input.data());
        // blockSize × outputs floats, which the next stage reads as if it were a file block.
        stage.interleavedOutputs.resize(block * static_cast<std::size_t>(stage.renderer->outputCount()));
        stages.push_back(std::move(stage));
    }
}

Chain::~Chain() {
    // One at a time, so that a watcher knows which plug-in hangs or crashes
    // while closing.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        watched::doing(static_cast<int>(i), watched::Doing::closing);
        stages[i].renderer.reset();
        stages[i].plugin.reset();
    }
    // Slot -1 with nothing leaves the record naming no plug-in once every one has closed.
    if (!stages.empty()) watched::doing(-1, watched::Doing::nothing);
}

std::vector<std::string> Chain::route(const RoutingFacts& files, const std::vector<ChannelSelection>& selections,
                                      const std::vector<int>& sideChainPins) {
    std::vector<std::string> notes;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        RoutingFacts facts = files;
        if (i > 0) {
            const auto number = static_cast<int>(i + 1);
            // A later stage's facts describe the previous stage's outputs instead of the files,
            // with selections[i] for its number; selections must therefore hold an entry for every
            // stage index above 0.
            facts = {stages[i - 1].renderer->outputCount(), 0, selections[i], chainWords(number)};
        }
        watched::doing(static_cast<int>(i), watched::Doing::settingUp);
        Pins pins = readPins(*stages[i].plugin);
        // Side-chain pins apply only to the first plug-in, the only one fed from files.
        if (i == 0) setSideChainPins(pins, sideChainPins);
        stages[i].routing = planRouting(pins, facts);
        // Example: a note of the third stage reads "plug-in 3: ...", numbered from 1.
        for (const auto& line : stages[i].routing.notes)
            notes.push_back(i == 0 ? line : "plug-in " + std::to_string(i + 1) + ": " + line);
    }
    return notes;
}

void Chain::process(const FileBlock& main, const FileBlock& sideChain, int frames) {
    for (std::size_t i = 0; i < stages.size(); ++i) {
        ChainStage& stage = stages[i];
        if (i == 0) {
            feedInputs(stage.routing, main, sideChain, stage.inputPointers.data(), frames);
        } else {
            const ChainStage& before = stages[i - 1];
            const int channels = before.renderer->outputCount();
            // The previous stage's interleaved outputs are the main block, with an empty
            // side-chain block.
            feedInputs(stage.routing, {before.interleavedOutputs.data(), channels, frames}, {},
                       stage.inputPointers.data(), frames);
        }
        // The frame is noted before the call so a crash inside process reports where it happened.
        watched::processing(static_cast<int>(i), stage.renderer->position());
        stage.renderer->process(stage.inputPointers.data(), frames);
        // The last stage's outputs stay in its renderer for the caller, unchecked and not
        // interleaved.
        if (i + 1 == stages.size()) break;
        const Renderer& renderer = *stage.renderer;
        // position() has already advanced by frames, so subtracting gives this block's first frame
        // for the report.
        checkFinite(renderer, 0, frames, renderer.position() - frames, stage.name);
        const auto channels = static_cast<std::size_t>(renderer.outputCount());
        for (std::size_t channel = 0; channel < channels; ++channel) {
            const float* samples = renderer.output(static_cast<int>(channel));
            // Frame f of channel c lands at f × channels + c; with 2 channels, frame 3 of channel
            // 1 is index 7.
            for (std::size_t f = 0; f < static_cast<std::size_t>(frames); ++f)
                stage.interleavedOutputs[f * channels + channel] = samples[f];
        }
    }
}

// Checks output channels in order over [start, start + frames) and throws at the first NaN or
// infinity found; the frame reported is firstFrame plus the offset from start, and output numbers
// count from 1.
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

}  // namespace plughost
