/*
 * Drives one VST2 plug-in through its own process functions. The constructor checks channel counts
 * and picks processReplacing or the accumulating process; setAutomation, setMidi and
 * setStartPosition load the schedule, prepare and start switch the plug-in on, and each process
 * call copies inputs into owned buffers, splits the block at automation frames and, for each
 * piece, sends due MIDI and calls the plug-in with pointers offset into those buffers.
 */
#include "rendering/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "cli/errors.h"
#include "cli/text.h"
#include "formats/vst2/host.h"
#include "plugin/plugin.h"

namespace plughost {

Renderer::Renderer(Plugin& plugin, Host& host, const RenderSettings& settings)
    : plugin(plugin), host(host), settings(settings) {
    AEffect* effect = plugin.effect();
    if (effect->numOutputs < 1)
        throw Failure("plug-in " + inQuotes(plugin.displayName()) + " reports " + std::to_string(effect->numOutputs) +
                      " outputs; there is nothing to render");
    if (effect->numInputs < 0 || effect->numInputs > 1024 || effect->numOutputs > 1024)
        throw Failure("plug-in " + inQuotes(plugin.displayName()) + " reports an absurd number of channels (" +
                      std::to_string(effect->numInputs) + " in, " + std::to_string(effect->numOutputs) + " out)");
    // processReplacing needs both the flag and the function, and settings.accumulate overrides it
    // in favour of the accumulating process.
    const bool canReplace = (effect->flags & effFlagsCanReplacing) != 0 && effect->processReplacing != nullptr;
    replacing = canReplace && !settings.accumulate;
    if (!replacing && effect->process == nullptr)
        throw Failure("plug-in " + inQuotes(plugin.displayName()) +
                      (settings.accumulate ? " has no accumulating process function" : " has no process function"));

    const auto block = static_cast<std::size_t>(settings.blockSize);
    // Buffers hold blockSize frames; process clamps its frame count to that so it never runs past
    // them.
    inputBuffers.assign(static_cast<std::size_t>(effect->numInputs), std::vector<float>(block, 0.0f));
    outputBuffers.assign(static_cast<std::size_t>(effect->numOutputs), std::vector<float>(block, 0.0f));
    inputPointers.resize(inputBuffers.size() + 1);
    stereoSources.resize(inputBuffers.size());
    outputPointers.resize(outputBuffers.size() + 1);
}

void Renderer::setAutomation(std::vector<AutomationPoint> points) {
    // stable_sort keeps points at the same frame in the given order, so the last one given for a
    // parameter wins.
    std::stable_sort(points.begin(), points.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.frame < b.frame; });
    automation = std::move(points);
    nextAutomation = 0;
}

void Renderer::setMidi(std::vector<ScheduledMidi> messages) {
    midi = std::move(messages);
    nextMidi = 0;
    midiEvents.resize(midi.size());
    // A VstEvents header plus one pointer per scheduled message is room for the case where every
    // message falls in one block; sendMidi reuses it without allocating.
    eventsRecord.assign(sizeof(VstEvents) + midi.size() * sizeof(VstEvent*), 0);
}

void Renderer::setStartPosition(int64_t frame) {
    framePosition = frame;
    host.setStartPosition(frame);
}

int64_t Renderer::firstPendingFrame() const {
    int64_t first = -1;
    // Example: automation next at frame 900 and MIDI next at 500 give 500; with neither pending,
    // -1.
    if (nextAutomation < automation.size()) first = automation[nextAutomation].frame;
    if (nextMidi < midi.size() && (first < 0 || midi[nextMidi].frame < first)) first = midi[nextMidi].frame;
    return first;
}

void Renderer::prepare() {
    host.setSampleRate(settings.sampleRate);
    host.setBlockSize(settings.blockSize);
    host.setPosition(framePosition);
    // The rate goes in the float argument, the block size in the integer value.
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(settings.sampleRate));
    plugin.dispatch(effSetBlockSize, 0, settings.blockSize);
}

void Renderer::start() {
    host.setPosition(framePosition);
    plugin.dispatch(effMainsChanged, 0, 1);
    plugin.dispatch(effStartProcess);
    running = true;
}

void Renderer::stop() {
    // Without a prior start nothing is sent, so a second stop does nothing.
    if (!running) return;
    plugin.dispatch(effStopProcess);
    plugin.dispatch(effMainsChanged, 0, 0);
    running = false;
}

void Renderer::process(const float* const* inputs, int frames) {
    frames = std::clamp(frames, 0, settings.blockSize);
    // The plug-in gets buffers of our own: it may write into its inputs.
    for (std::size_t i = 0; i < inputBuffers.size(); ++i)
        std::memcpy(inputBuffers[i].data(), inputs[i], static_cast<std::size_t>(frames) * sizeof(float));

    int offset = 0;
    while (offset < frames) {
        const int64_t blockStart = framePosition + offset;
        // Points at or before this piece's start are applied now, including any before the start
        // position, which all apply at the first block.
        while (nextAutomation < automation.size() && automation[nextAutomation].frame <= blockStart) {
            const AutomationPoint& point = automation[nextAutomation++];
            plugin.setParameter(point.parameter, point.value);
        }
        // A block ends where the next parameter change falls.
        int length = frames - offset;
        // Example: 512 frames from position 1000 with a point at 1200 run 200 frames, apply the
        // point, then run 312; a point at blockStart was applied above, so length is never 0 from
        // it.
        if (nextAutomation < automation.size())
            length = static_cast<int>(std::min<int64_t>(length, automation[nextAutomation].frame - blockStart));
        runBlock(offset, length);
        offset += length;
    }
    // Advances by the clamped count, not the caller's.
    framePosition += frames;
}

void Renderer::process(const float* left, const float* right, float* outLeft, float* outRight, int frames) {
    frames = std::clamp(frames, 0, settings.blockSize);
    // Example: four plug-in inputs take left, right, left, right.
    for (std::size_t i = 0; i < stereoSources.size(); ++i) stereoSources[i] = i % 2 == 0 ? left : right;
    process(stereoSources.data(), frames);
    const auto bytes = static_cast<std::size_t>(frames) * sizeof(float);
    std::memcpy(outLeft, output(0), bytes);
    // A plug-in with one output gives it to both outLeft and outRight.
    std::memcpy(outRight, output(outputCount() > 1 ? 1 : 0), bytes);
}

void Renderer::runBlock(int offset, int frames) {
    const int64_t blockStart = framePosition + offset;
    // The transport is moved to each piece's start, so a plug-in asking for the time sees where
    // this piece begins.
    host.setPosition(blockStart);
    sendMidi(blockStart, blockStart + frames);
    for (std::size_t i = 0; i < inputBuffers.size(); ++i) inputPointers[i] = inputBuffers[i].data() + offset;
    for (std::size_t i = 0; i < outputBuffers.size(); ++i) {
        outputPointers[i] = outputBuffers[i].data() + offset;
        // The accumulating process adds into its outputs, so they are zeroed first.
        if (!replacing) std::fill_n(outputPointers[i], frames, 0.0f);
    }
    AEffect* effect = plugin.effect();
    if (replacing)
        effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), frames);
    else
        effect->process(effect, inputPointers.data(), outputPointers.data(), frames);
}

void Renderer::sendMidi(int64_t blockStart, int64_t blockEnd) {
    std::size_t count = 0;
    // Every message before blockEnd is sent, including any before blockStart, whose delta is
    // clamped to 0 so it plays at the piece's first frame.
    while (nextMidi < midi.size() && midi[nextMidi].frame < blockEnd) {
        const ScheduledMidi& scheduled = midi[nextMidi++];
        VstMidiEvent& event = midiEvents[count];
        std::memset(&event, 0, sizeof event);
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = static_cast<VstInt32>(std::max<int64_t>(0, scheduled.frame - blockStart));
        // Three bytes are copied for each message.
        std::memcpy(event.midiData, scheduled.message.bytes, 3);
        ++count;
    }
    if (count == 0) return;
    auto* events = reinterpret_cast<VstEvents*>(eventsRecord.data());
    events->numEvents = static_cast<VstInt32>(count);
    events->reserved = 0;
    // The record's pointer array really holds numEvents entries.
    auto** slots = reinterpret_cast<VstEvent**>(eventsRecord.data() + offsetof(VstEvents, events));
    for (std::size_t i = 0; i < count; ++i) slots[i] = reinterpret_cast<VstEvent*>(&midiEvents[i]);
    // Events are dispatched before runBlock calls the plug-in for the same piece.
    plugin.dispatch(effProcessEvents, 0, 0, events);
}

}  // namespace plughost
