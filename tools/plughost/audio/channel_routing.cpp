/*
 * Decides which file channel feeds each plug-in input, then copies samples by that plan.
 * planRouting runs once before rendering: it sizes one InputFeed per input pin, sets the main
 * inputs at the front from a --channels selection or the default rules, then the side-chain inputs
 * after them from the side-chain file. Along the way it gathers notes for the user, or throws
 * Failure on mismatches. feedInputs then uses the finished feeds on each block, filling every
 * input buffer from interleaved file blocks and padding with zeros. parseChannelSelection and
 * chainWords build the facts that planning reads.
 */
#include "audio/channel_routing.h"

#include <algorithm>

#include "cli/errors.h"
#include "cli/text.h"

namespace plughost {

namespace {

// The pin number is one-based and the label is added only when the pin has one: index 2 labelled
// "SC L" gives "input 3 (SC L)".
std::string inputName(const Pins& pins, std::size_t index) {
    const std::string& label = pins.inputs[index].label;
    return "input " + std::to_string(index + 1) + (label.empty() ? "" : " (" + label + ")");
}

// "input 3 (SC L) and input 4 (SC R)"; "inputs 1 and 2", "inputs 3 to 6"
// for unnamed ones.
std::string inputList(const Pins& pins, std::size_t first, std::size_t end) {
    // A single label anywhere in the range makes every input get listed by name, with commas and a
    // final "and"; otherwise the range collapses to its numbers.
    if (end - first == 1) return inputName(pins, first);
    bool named = false;
    for (std::size_t i = first; i < end; ++i) named = named || !pins.inputs[i].label.empty();
    if (!named)
        return "inputs " + std::to_string(first + 1) + (end - first == 2 ? " and " : " to ") + std::to_string(end);
    std::string text;
    for (std::size_t i = first; i < end; ++i)
        text += (i == first ? "" : i + 1 == end ? " and " : ", ") + inputName(pins, i);
    return text;
}

// Plural by a bare "s": (2, "channel") gives "2 channels", (1, "channel") gives "1 channel".
std::string countOf(int count, const std::string& word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// Feeds inputs [first, end) from a file's channels by the default rules.
void routeByDefault(const Pins& pins, std::size_t first, std::size_t end, int fileChannels, InputFeed::Source source,
                    const SourceWords& words, ChannelRouting& routing) {
    const auto inputs = static_cast<int>(end - first);
    const bool main = source == InputFeed::Source::mainChannel;
    const std::string& prefix = words.stagePrefix;
    // More file channels than inputs is refused rather than dropping channels. For main inputs the
    // message suggests --channels with the stage prefix, e.g. "--channels 1,2 or --channels mix"
    // for two inputs in the first stage.
    if (fileChannels > inputs)
        throw Failure(words.owner + " has " + countOf(fileChannels, words.channel) + " and " + words.target + " " +
                      std::to_string(inputs) + (main ? " main input" : " side-chain input") + (inputs == 1 ? "" : "s") +
                      (main ? "; say what to feed with --channels (for example --channels " + prefix + "1" +
                                  std::string(inputs > 1 ? ",2" : "") + " or --channels " + prefix + "mix)"
                            : ""));
    for (std::size_t i = first; i < end; ++i) {
        const auto at = static_cast<int>(i - first);
        // A mono file feeds its one channel to every input. Otherwise channel n feeds input n, and
        // inputs past the file's channels keep their default feed.
        if (fileChannels == 1)
            routing.feeds[i] = {source, 0};
        else if (at < fileChannels)
            routing.feeds[i] = {source, at};
    }
    if (fileChannels == 1 && inputs > 1)
        routing.notes.push_back(words.owner + " is mono: its " + words.channel + " feeds " +
                                inputList(pins, first, end));
    // Example: a 2-channel file on 4 inputs feeds inputs 1 and 2, and the note reads "inputs 3 and
    // 4 get silence: …".
    if (fileChannels > 1 && fileChannels < inputs)
        routing.notes.push_back(inputList(pins, first + static_cast<std::size_t>(fileChannels), end) +
                                (inputs - fileChannels == 1 ? " gets" : " get") + " silence: " + words.owner + " has " +
                                countOf(fileChannels, words.channel));
}

void routeBySelection(const Pins& pins, std::size_t mainEnd, int fileChannels, const ChannelSelection& selection,
                      const SourceWords& words, ChannelRouting& routing) {
    // planRouting only calls this with main inputs present, so this return matters only for other
    // callers.
    if (mainEnd == 0) return;
    // Every main input takes the mix. feedInputs computes that mean per frame over all the file's
    // channels.
    if (selection.mix) {
        for (std::size_t i = 0; i < mainEnd; ++i) routing.feeds[i] = {InputFeed::Source::mainMix, 0};
        routing.notes.push_back(words.owner + "'s " + countOf(fileChannels, words.channel) +
                                " mixed down (their mean) feed " + inputList(pins, 0, mainEnd));
        return;
    }
    const auto& channels = selection.channels;
    // Either one channel for all main inputs or exactly one per input; any other count is refused.
    if (channels.size() != 1 && channels.size() != mainEnd)
        throw Failure("--channels names " + countOf(static_cast<int>(channels.size()), words.channel) + " and " +
                      words.target + " has " + std::to_string(mainEnd) +
                      " main inputs; name one for each, or one for all");
    // Marks the chosen file channels so the unchosen ones can be listed. Channels are zero-based
    // and never negative, because parseChannelSelection accepts only numbers from 1; the check
    // below keeps indexing inside used.
    std::vector<bool> used(static_cast<std::size_t>(fileChannels), false);
    for (int channel : channels) {
        if (channel >= fileChannels)
            throw Failure("--channels names " + words.channel + " " + std::to_string(channel + 1) + " but " +
                          words.owner + " has " + countOf(fileChannels, words.channel));
        used[static_cast<std::size_t>(channel)] = true;
    }
    for (std::size_t i = 0; i < mainEnd; ++i)
        routing.feeds[i] = {InputFeed::Source::mainChannel, channels.size() == 1 ? channels[0] : channels[i]};
    if (channels.size() == 1 && mainEnd > 1)
        routing.notes.push_back(words.channel + " " + std::to_string(channels[0] + 1) + " of " + words.owner +
                                " feeds " + inputList(pins, 0, mainEnd));
    std::string unused;
    // Lists the unchosen channels one-based: a 3-channel file with --channels 1,2 notes "3".
    for (std::size_t c = 0; c < used.size(); ++c)
        if (!used[c]) unused += (unused.empty() ? "" : ", ") + std::to_string(c + 1);
    if (!unused.empty()) routing.notes.push_back(words.unusedChannels + " not used: " + unused);
}

}  // namespace

// Example for stage 3: owner "plug-in 2", channel word "output", target "plug-in 3", prefix "3:",
// unused phrase "outputs of plug-in 2".
SourceWords chainWords(int stage) {
    const std::string before = "plug-in " + std::to_string(stage - 1);
    return {before, "output", "plug-in " + std::to_string(stage), std::to_string(stage) + ":", "outputs of " + before};
}

// Empty text means no selection was given. "mix" is matched after trimming and lowercasing.
// Otherwise each comma-separated number from 1 to 1024 is stored zero-based, so "2,1" becomes {1,
// 0}; repeats are kept.
ChannelSelection parseChannelSelection(const std::string& text) {
    ChannelSelection selection;
    if (text.empty()) return selection;
    selection.given = true;
    if (lowercase(trim(text)) == "mix") {
        selection.mix = true;
        return selection;
    }
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        const auto number =
            parseCount(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!number || *number < 1 || *number > 1024)
            throw UsageError("--channels " + inQuotes(text) +
                             " is neither mix nor channel numbers from 1 separated by commas (1,2)");
        selection.channels.push_back(static_cast<int>(*number - 1));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return selection;
}

ChannelRouting planRouting(const Pins& pins, const RoutingFacts& facts) {
    ChannelRouting routing;
    const SourceWords& words = facts.words;
    routing.feeds.resize(pins.inputs.size());
    const auto mainEnd = static_cast<std::size_t>(pins.mainInputs());
    // With no main inputs, a main file only supplies the length and rate, so it is only noted.
    if (mainEnd == 0) {
        if (facts.mainFileChannels > 0)
            routing.notes.push_back(words.target + " has no main input: " + words.owner +
                                    " gives only the length and the rate");
    } else if (facts.mainFileChannels == 0) {
        routing.notes.push_back(inputList(pins, 0, mainEnd) + (mainEnd == 1 ? " gets" : " get") +
                                " silence: there is no input file");
    } else if (facts.selection.given) {
        routeBySelection(pins, mainEnd, facts.mainFileChannels, facts.selection, words, routing);
    } else {
        routeByDefault(pins, 0, mainEnd, facts.mainFileChannels, InputFeed::Source::mainChannel, words, routing);
    }

    const std::size_t end = pins.inputs.size();
    // A side-chain file with nowhere to go is an error, not a note, so the user can point
    // --sidechain-pins at an unlabelled pin.
    if (facts.sideChainFileChannels > 0 && mainEnd == end)
        throw Failure(
            "the plug-in has no side-chain input for --sidechain to feed; if it has one it does not "
            "name, --sidechain-pins says which inputs (for example --sidechain-pins " +
            std::to_string(end) + ")");
    // Many side-chain plug-ins leave their pins unlabelled: more inputs
    // than outputs is the sign of a key input that the file now feeds.
    if (mainEnd == end && end > pins.outputs.size() && !pins.outputs.empty() && facts.mainFileChannels > 0 &&
        facts.words.stagePrefix.empty()) {
        const std::size_t extra = end - pins.outputs.size();
        std::string numbers;
        for (std::size_t i = end - extra; i < end; ++i) numbers += (numbers.empty() ? "" : ",") + std::to_string(i + 1);
        routing.notes.push_back("the plug-in has " + countOf(static_cast<int>(end), "input") + " and " +
                                countOf(static_cast<int>(pins.outputs.size()), "output") +
                                " and names no side-chain; if " + inputList(pins, end - extra, end) +
                                (extra == 1 ? " is one" : " are one") + ", --sidechain FILE --sidechain-pins " +
                                numbers + " feeds " + (extra == 1 ? "it" : "them"));
    }
    // Without side-chain pins, the main routing is the whole plan.
    if (mainEnd == end) return routing;
    // The side-chain uses the default rules with its own words. Since its source is not
    // mainChannel, an overflow message carries no --channels hint.
    if (facts.sideChainFileChannels > 0)
        routeByDefault(pins, mainEnd, end, facts.sideChainFileChannels, InputFeed::Source::sideChainChannel,
                       {"the side-chain file", "channel", words.target, "", ""}, routing);
    else
        routing.notes.push_back("side-chain " + inputList(pins, mainEnd, end) +
                                (end - mainEnd == 1 ? " gets silence; --sidechain FILE feeds it"
                                                    : " get silence; --sidechain FILE feeds them"));
    return routing;
}

void feedInputs(const ChannelRouting& routing, const FileBlock& main, const FileBlock& sideChain, float* const* inputs,
                int frames) {
    // inputs holds one buffer per feed, each at least frames long. Side-chain feeds read the
    // sideChain block; all others read main.
    for (std::size_t i = 0; i < routing.feeds.size(); ++i) {
        const InputFeed& feed = routing.feeds[i];
        float* input = inputs[i];
        const bool fromMain = feed.source != InputFeed::Source::sideChainChannel;
        const FileBlock& file = fromMain ? main : sideChain;
        // Clamping to [0, frames] handles a short last block: 100 file frames in a 512-frame block
        // fill 100 samples and zero the other 412. Silence fills nothing from the file.
        const int available = feed.source == InputFeed::Source::silence ? 0 : std::clamp(file.frames, 0, frames);
        for (int f = 0; f < available; ++f) {
            const float* frame = file.samples + static_cast<std::ptrdiff_t>(f) * file.channels;
            if (feed.source == InputFeed::Source::mainMix) {
                // The mean relies on file.channels being above zero. Channels at 0.5 and -0.5 give
                // 0.
                float sum = 0.0f;
                for (int c = 0; c < file.channels; ++c) sum += frame[c];
                input[f] = sum / static_cast<float>(file.channels);
            } else {
                input[f] = frame[feed.channel];
            }
        }
        std::fill(input + available, input + frames, 0.0f);
    }
}

}  // namespace plughost
