/*
 * Reads each input and output pin's label from the plug-in, then decides where the main inputs end
 * and the side-chain inputs begin. The speaker arrangement decides first; if it does not, pin
 * labels are checked through namesSideChain. setSideChainPins can replace that split with the
 * user's. Every input from the split onward is flagged, and mainInputs counts the unflagged inputs
 * before the first flagged one.
 */
#include "plugin/plugin_pins.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "frame/vst2.h"
#include "plugin/plugin.h"

namespace plughost {

namespace {

// Room beyond the record for a plug-in that writes past it.
constexpr std::size_t kPinSlackBytes = 1024;

std::string pinLabel(Plugin& plugin, VstInt32 opcode, int index) {
    // A zeroed buffer larger than the record keeps the copy below inside the buffer even when the
    // plug-in writes past the record.
    std::vector<char> buffer(sizeof(VstPinProperties) + kPinSlackBytes, '\0');
    // A zero answer means the plug-in gave no properties, so the pin stays unlabelled.
    if (plugin.dispatch(opcode, index, 0, buffer.data()) == 0) return "";
    VstPinProperties properties;
    std::memcpy(&properties, buffer.data(), sizeof properties);
    // Forces a terminator in case the plug-in filled the whole label.
    properties.label[sizeof properties.label - 1] = '\0';
    std::string label;
    // Control bytes become '?', and bytes of 0x80 and above are kept. For example, "In\tL" becomes
    // "In?L".
    for (char c : trim(properties.label)) label += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return label;
}

// Channels of the input speaker arrangement, or -1 when the plug-in gives none.
int arrangedInputChannels(Plugin& plugin) {
    VstSpeakerArrangement* input = nullptr;
    VstSpeakerArrangement* output = nullptr;
    // The plug-in writes both pointers: the input one through the value argument, the output one
    // through the pointer argument.
    if (plugin.dispatch(effGetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(&input), &output) == 0 ||
        input == nullptr)
        return -1;
    return input->numChannels;
}

}  // namespace

bool namesSideChain(const std::string& label) {
    const std::string text = lowercase(label);
    for (const char* name : {"sidechain", "side-chain", "side chain"})
        if (text.find(name) != std::string::npos) return true;
    // "sc" standing alone: not inside a word such as "Scale".
    for (std::size_t at = text.find("sc"); at != std::string::npos; at = text.find("sc", at + 1)) {
        // A match counts only when no letter touches it on either side. In "Scale" the "c" is
        // followed by 'a', so it fails. In "SC L" a space follows, so it passes. In "disc" an 'i'
        // comes before it, so it fails.
        const bool startsWord = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const bool endsWord = at + 2 == text.size() || !std::isalpha(static_cast<unsigned char>(text[at + 2]));
        if (startsWord && endsWord) return true;
    }
    return false;
}

int Pins::mainInputs() const {
    int count = 0;
    while (count < static_cast<int>(inputs.size()) && !inputs[static_cast<std::size_t>(count)].sideChain) ++count;
    return count;
}

Pins readPins(Plugin& plugin) {
    const AEffect* effect = plugin.effect();
    Pins pins;
    for (int i = 0; i < effect->numInputs; ++i) pins.inputs.push_back({pinLabel(plugin, effGetInputProperties, i)});
    for (int i = 0; i < effect->numOutputs; ++i) pins.outputs.push_back({pinLabel(plugin, effGetOutputProperties, i)});

    int mainCount = static_cast<int>(pins.inputs.size());
    const int arranged = arrangedInputChannels(plugin);
    // With 4 inputs and an input arrangement of 2 channels, inputs 3 and 4 become side-chain. An
    // arrangement of 0, or of at least as many channels as inputs, falls through to the labels.
    if (arranged > 0 && arranged < mainCount) {
        mainCount = arranged;
        pins.sideChainSource = "speaker arrangement";
    } else {
        // Starts at the second input, so the first input stays main even when its label names a
        // side-chain.
        for (int i = 1; i < mainCount; ++i)
            if (namesSideChain(pins.inputs[static_cast<std::size_t>(i)].label)) {
                mainCount = i;
                pins.sideChainSource = "pin labels";
                break;
            }
    }
    for (std::size_t i = static_cast<std::size_t>(mainCount); i < pins.inputs.size(); ++i)
        pins.inputs[i].sideChain = true;
    return pins;
}

void setSideChainPins(Pins& pins, const std::vector<int>& numbers) {
    if (numbers.empty()) return;
    const auto inputs = static_cast<int>(pins.inputs.size());
    // With 4 inputs and numbers {3, 4}, first is 2. Each number must equal first + 1 + its
    // position, so {2, 4} fails and {1, 2, 3, 4} fails because first is 0.
    const int first = inputs - static_cast<int>(numbers.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (numbers[i] > inputs)
            throw Failure("--sidechain-pins names input " + std::to_string(numbers[i]) + " and the plug-in has " +
                          std::to_string(inputs) + (inputs == 1 ? " input" : " inputs"));
        if (first < 1 || numbers[i] != first + 1 + static_cast<int>(i))
            throw Failure(
                "--sidechain-pins must name the plug-in's last inputs in order, after at least one main "
                "input (of its " +
                std::to_string(inputs) + ": " + std::to_string(std::max(first, 1) + 1) + " to " +
                std::to_string(inputs) + ")");
    }
    // Rewrites every input's flag, so any split readPins found is replaced.
    for (int i = 0; i < inputs; ++i) pins.inputs[static_cast<std::size_t>(i)].sideChain = i >= first;
    pins.sideChainSource = "--sidechain-pins";
}

}  // namespace plughost
