// A plug-in's inputs and outputs as it describes them: each pin's label, and
// which inputs are side-chain inputs rather than main ones.
#pragma once

#include <string>
#include <vector>

namespace plughost {

class Plugin;

struct Pin {
    std::string label;  // "" when the plug-in does not name it
    bool sideChain = false;
};

struct Pins {
    std::vector<Pin> inputs;
    std::vector<Pin> outputs;
    // How the side-chain inputs were told apart: "speaker arrangement",
    // "pin labels", or "" when every input is a main one.
    std::string sideChainSource;

    int mainInputs() const;
    int sideChainInputs() const { return static_cast<int>(inputs.size()) - mainInputs(); }
};

// Asks the plug-in (main thread, before it is switched on). The inputs past
// the main ones are side-chain inputs: those beyond the channels of the input
// speaker arrangement, when the plug-in gives one with fewer channels than
// inputs; else those from the first input whose label names a side-chain
// ("Sidechain", "Side-chain", "Side chain", or "SC" as a word).
Pins readPins(Plugin& plugin);

// Makes the inputs the user names (numbers from 1, as --sidechain-pins
// gives them) the side-chain inputs, for plug-ins that leave their pins
// unlabelled. They must be the last inputs, in order: the inputs before
// them stay main ones. Throws Failure otherwise.
void setSideChainPins(Pins& pins, const std::vector<int>& numbers);

// True for a label that names a side-chain input.
bool namesSideChain(const std::string& label);

}  // namespace plughost
