// render's plug-ins in series: each with a host of its own (so each one's
// requests, such as wanting MIDI, stay its own), the first fed from the
// files, every later one from the outputs of the one before by the same
// routing rules as a file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/channel_routing.h"
#include "formats/vst2/host.h"
#include "plugin/plugin.h"
#include "rendering/renderer.h"

namespace plughost {

struct ChainStage {
    std::unique_ptr<Host> host;
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Renderer> renderer;
    std::string name;  // the plug-in's display name
    ChannelRouting routing;
    std::vector<std::vector<float>> inputs;  // one buffer per plug-in input
    std::vector<float*> inputPointers;
    std::vector<float> interleavedOutputs;  // what the next stage reads
};

class Chain {
public:
    // Loads every plug-in in this process (main thread), in order. Throws
    // Failure as Plugin and Renderer do.
    Chain(const std::vector<std::string>& paths, const Transport& transport, const RenderSettings& settings);
    // Closes the plug-ins in order.
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    int size() const { return static_cast<int>(stages.size()); }
    ChainStage& stage(int index) { return stages[static_cast<std::size_t>(index)]; }
    const Renderer& last() const { return *stages.back().renderer; }

    // Plans the routing of every stage: the first from `files`, each later
    // one from the outputs of the one before with selections[i] (from
    // --channels i+1:...). Returns the notes, those of a later stage
    // starting with its number. sideChainPins (--sidechain-pins) names the
    // first plug-in's side-chain inputs. Throws Failure as planRouting and
    // setSideChainPins do.
    std::vector<std::string> route(const RoutingFacts& files, const std::vector<ChannelSelection>& selections,
                                   const std::vector<int>& sideChainPins = {});

    // Runs `frames` frames through every stage, the first fed from the
    // files' blocks. Throws Failure when a stage before the last writes a
    // non-finite sample (the last is the caller's to check). No allocation.
    void process(const FileBlock& main, const FileBlock& sideChain, int frames);

private:
    std::vector<ChainStage> stages;
};

// Throws Failure naming the plug-in when one of its outputs holds a NaN or
// an infinity in [start, start + frames); firstFrame is the frame number
// to report for `start`.
void checkFinite(const Renderer& renderer, int start, int frames, int64_t firstFrame, const std::string& pluginName);

}  // namespace plughost
