// The processing loop shared by render and bench: runs one plug-in over
// blocks of its inputs, splits them where automation changes a parameter,
// delivers MIDI before the block it falls in, and keeps the transport in step.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/vst2.h"
#include "midi/midi.h"

namespace plughost {

class Host;
class Plugin;

struct AutomationPoint {
    int64_t frame;
    int parameter;
    float value;
};

struct RenderSettings {
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool accumulate = false;  // process into zeroed outputs instead of processReplacing
};

class Renderer {
public:
    // Throws Failure when the plug-in has no outputs or no processing function.
    Renderer(Plugin& plugin, Host& host, const RenderSettings& settings);

    // Points in any order; at one frame they apply in the order given.
    void setAutomation(std::vector<AutomationPoint> points);
    void setMidi(std::vector<ScheduledMidi> messages);

    // Where the first block starts: below 0 for a pre-roll before the
    // input's first frame, which is frame 0 for the transport, the automation
    // and the MIDI. Before prepare.
    void setStartPosition(int64_t frame);

    // Tells the plug-in the rate and block size (before parameters are set,
    // since display texts may depend on the rate).
    void prepare();
    // Switches the plug-in on (effMainsChanged 1, effStartProcess) and off.
    void start();
    void stop();

    // Processes up to blockSize frames from one buffer per plug-in input;
    // the outputs are then in output(0) to output(outputCount() - 1).
    void process(const float* const* inputs, int frames);
    // The same for a stereo source (left and right the same pointer for a
    // mono one): even inputs take the left channel, odd ones the right; the
    // first two outputs (the first twice for a mono plug-in) are copied out.
    void process(const float* left, const float* right, float* outLeft, float* outRight, int frames);

    int inputCount() const { return static_cast<int>(inputBuffers.size()); }
    int outputCount() const { return static_cast<int>(outputBuffers.size()); }
    const float* output(int channel) const { return outputBuffers[static_cast<std::size_t>(channel)].data(); }

    int64_t position() const { return framePosition; }
    bool usesMidi() const { return !midi.empty(); }
    // Automation points and MIDI events not yet reached, and the frame of
    // the first of them (-1 when there is none).
    std::size_t pendingAutomation() const { return automation.size() - nextAutomation; }
    std::size_t pendingMidi() const { return midi.size() - nextMidi; }
    int64_t firstPendingFrame() const;

private:
    void runBlock(int offset, int frames);
    void sendMidi(int64_t blockStart, int64_t blockEnd);

    Plugin& plugin;
    Host& host;
    RenderSettings settings;
    bool replacing;
    bool running = false;
    int64_t framePosition = 0;

    std::vector<std::vector<float>> inputBuffers, outputBuffers;
    std::vector<float*> inputPointers, outputPointers;
    std::vector<const float*> stereoSources;  // the stereo process's input per plug-in input

    std::vector<AutomationPoint> automation;
    std::size_t nextAutomation = 0;
    std::vector<ScheduledMidi> midi;
    std::size_t nextMidi = 0;
    std::vector<VstMidiEvent> midiEvents;
    std::vector<char> eventsRecord;  // a VstEvents header with room for every pointer
};

}  // namespace plughost
