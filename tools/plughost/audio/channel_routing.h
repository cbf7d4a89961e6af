// Which file channel feeds which plug-in input in render: the main inputs
// take the input file's channels, the side-chain inputs those of a second
// file or silence. Every duplication, mix-down, unused channel and silent
// input is a note for the user.
#pragma once

#include <string>
#include <vector>

#include "plugin/plugin_pins.h"

namespace plughost {

// What --channels asks for: the input file's channels by number, or all of
// them mixed down.
struct ChannelSelection {
    bool given = false;
    bool mix = false;
    std::vector<int> channels;  // from 0
};

// "" (not given), "mix", or channel numbers from 1 separated by commas
// ("2,1"). Throws UsageError for anything else.
ChannelSelection parseChannelSelection(const std::string& text);

struct InputFeed {
    enum class Source { silence, mainChannel, mainMix, sideChainChannel };
    Source source = Source::silence;
    int channel = 0;  // of the main or side-chain file, from 0
};

struct ChannelRouting {
    std::vector<InputFeed> feeds;    // one per plug-in input
    std::vector<std::string> notes;  // one line each
};

// How messages name what feeds the main inputs: the input file, or in a
// chain the plug-in before (its outputs are the channels).
struct SourceWords {
    std::string owner = "the input file";                // "plug-in 1"
    std::string channel = "channel";                     // "output"
    std::string target = "the plug-in";                  // "plug-in 2"
    std::string stagePrefix;                             // "2:", before --channels values in hints
    std::string unusedChannels = "input file channels";  // "outputs of plug-in 1"
};

// The words for plug-in `stage` (from 1) of a chain fed by the one before.
SourceWords chainWords(int stage);

struct RoutingFacts {
    int mainFileChannels = 0;
    int sideChainFileChannels = 0;  // 0 without a side-chain file
    ChannelSelection selection;
    SourceWords words;
};

// By default a file with as many channels as the plug-in has main inputs
// feeds them in order, a mono file feeds every main input, a file with fewer
// channels leaves the last inputs silent, and a file with more is refused
// (throws Failure) unless the selection says what to feed. The side-chain
// file follows the same rules for the side-chain inputs; without one they
// get silence.
ChannelRouting planRouting(const Pins& pins, const RoutingFacts& facts);

// Fills one buffer per plug-in input for `frames` frames from interleaved
// blocks of the two files; frames a file did not give (past its end) are
// silence. No allocation.
struct FileBlock {
    const float* samples = nullptr;  // interleaved
    int channels = 0;
    int frames = 0;  // frames it holds
};
void feedInputs(const ChannelRouting& routing, const FileBlock& main, const FileBlock& sideChain, float* const* inputs,
                int frames);

}  // namespace plughost
