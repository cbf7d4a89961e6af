// Real-time safety (no allocation, release or blocking call on the audio
// thread while processing) and threads (a second thread working the
// parameters, texts and programs while the audio thread processes).
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "formats/lv2/lv2_bridge.h"
#include "process/audio_thread_watch.h"
#include "validate/support.h"
#include "validate/validate.h"

namespace plughost::validate {

namespace {

// Plug-ins that cannot replace are driven with accumulating calls, so both checks below work on
// either kind.
Call callFor(Instance& instance) { return instance.canReplace() ? Call::replacing : Call::accumulating; }

// MIDI is sent only when the plug-in answers either capability with a positive value or, failing
// both, when the host object says it wants MIDI.
bool receivesMidi(Instance& instance) {
    for (const char* capability : {"receiveVstEvents", "receiveVstMidiEvent"}) {
        std::string text = capability;
        // The capability is copied into a std::string because dispatch takes a writable pointer.
        if (instance.plugin().dispatch(effCanDo, 0, 0, text.data()) > 0) return true;
    }
    return instance.host().midiWanted();
}

// A few MIDI messages a host sends: a note, a control change, a program
// change, a note off; built once so that sending them allocates nothing.
class MidiBlock {
public:
    // Everything the send path touches is built here, before any audio-thread watching begins, so
    // that sending allocates nothing.
    MidiBlock() {
        const unsigned char messages[4][3] = {{0x90, 60, 100}, {0xB0, 7, 90}, {0xC0, 1, 0}, {0x80, 60, 0}};
        for (int i = 0; i < 4; ++i) {
            VstMidiEvent& event = events[i];
            std::memset(&event, 0, sizeof event);
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = 0;
            std::memcpy(event.midiData, messages[i], 3);
        }
        // A raw byte buffer sized for a VstEvents plus four event pointers, so all four pointers
        // fit from the events field onward whatever size that field is declared with.
        header.assign(sizeof(VstEvents) + 4 * sizeof(VstEvent*), 0);
        auto* list = reinterpret_cast<VstEvents*>(header.data());
        list->numEvents = 4;
        auto** slots = reinterpret_cast<VstEvent**>(header.data() + offsetof(VstEvents, events));
        for (int i = 0; i < 4; ++i) slots[i] = reinterpret_cast<VstEvent*>(&events[i]);
    }
    void send(Instance& instance, int frames) {
        // Events are spread over the block: 256 frames give offsets 0, 64, 128 and 192; one frame
        // gives 0 for all four, since integer division rounds down.
        for (int i = 0; i < 4; ++i) events[i].deltaFrames = frames > 0 ? (i * frames) / 4 : 0;
        // The scope marks this thread as the audio thread for the dispatch, so what the plug-in
        // allocates, releases or blocks on while taking events is counted like processing.
        watch::AudioCallScope audioThread;
        instance.plugin().dispatch(effProcessEvents, 0, 0, header.data());
    }

private:
    VstMidiEvent events[4];
    std::vector<char> header;
};

// Lists only the counters above zero, joined by commas: 2 allocations and 3 blocking calls give "2
// allocations, 3 blocking calls".
std::string countsText(const watch::AudioThreadCounts& counts) {
    std::vector<std::string> parts;
    if (counts.allocations > 0) parts.push_back(std::to_string(counts.allocations) + " allocations");
    if (counts.releases > 0) parts.push_back(std::to_string(counts.releases) + " releases");
    if (counts.blockingCalls > 0) parts.push_back(std::to_string(counts.blockingCalls) + " blocking calls");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : ", ") + parts[i];
    return text;
}

}  // namespace

// Each notApplicable throws, so the check ends at the first reason that holds.
void checkRealTimeSafety(CheckRun& run) {
    if (!watch::available())
        run.notApplicable("this plughost has no allocator interposer (a sanitizer or Windows build)");
    Instance instance(run.path());
    if (instance.outputs() == 0) run.notApplicable("no outputs");
    if (const lv2::PluginFacts* facts = lv2::factsOf(instance.effect()); facts != nullptr && !facts->hardRealTime)
        run.notApplicable("the LV2 plug-in does not declare lv2:hardRTCapable");
    const bool midi = receivesMidi(instance);
    // At most 64 parameters are moved, one random change before every block, so that processing
    // meets new values.
    const int parameters = std::min(instance.effect()->numParams, 64);
    MidiBlock events;
    Random random(5);
    std::vector<double> rates = {44100.0, 96000.0};
    // Two rates below strictness 10, all six from there on.
    if (run.strictness() >= 10) rates.assign(std::begin(kSampleRates), std::end(kSampleRates));
    // Real audio only: what a plug-in does with absurd input is the signal
    // and recovery checks' affair, and may fairly take other paths.
    const Signal signals[] = {Signal::noise, Signal::silence, Signal::impulse, Signal::dc, Signal::subnormal};
    // Counts are reset only once: any count above zero fails the check by throwing, so a nonzero
    // reading never carries over into a later signal.
    watch::resetAudioThreadCounts();
    for (double rate : rates) {
        for (int size : {512, 1, kRandomBlocks}) {
            BlockPattern pattern(size, 17);
            // configure comes while the plug-in is switched off and before the buffers are sized,
            // with the pattern's largest block, 4096 for random sizes.
            instance.configure(rate, pattern.largest());
            AudioBuffers buffers(instance.inputs(), instance.outputs(), pattern.largest());
            const std::string where = std::to_string(static_cast<int>(rate)) + " Hz, " + pattern.describe();
            run.step(where);
            // The first block after resume counts too: a plug-in that sets up
            // there does it on the audio thread.
            instance.resume();
            for (Signal signal : signals) {
                SignalSource source(signal, rate);
                // Each signal runs a tenth of a second of frames: at 44100 Hz that is 4410, which
                // a 512 pattern covers in nine blocks, the last running past the target since
                // blocks are not trimmed.
                for (int64_t frame = 0; frame < static_cast<int64_t>(rate / 10);) {
                    const int frames = pattern.next();
                    if (parameters > 0) instance.plugin().setParameter(random.below(parameters), random.unit());
                    source.fill(buffers.inputs(), frames);
                    if (midi) events.send(instance, frames);
                    buffers.process(instance, frames, callFor(instance));
                    frame += frames;
                }
                const watch::AudioThreadCounts counts = watch::audioThreadCounts();
                if (counts.total() > 0)
                    run.fail(countsText(counts) + " on the audio thread (" + where + ", input '" + signalName(signal) +
                             "'); the first: " + counts.firstCall + " called from " +
                             watch::describeAddress(counts.firstCaller));
            }
            // Switching off before the next configure keeps the host's order: rate and block size
            // change only while the plug-in is suspended.
            instance.suspend();
        }
    }
    run.detail(std::string(midi ? "processing and MIDI events" : "processing") + " at " + std::to_string(rates.size()) +
               " rates");
}

void checkThreads(CheckRun& run) {
    Instance instance(run.path());
    if (instance.outputs() == 0) run.notApplicable("no outputs");
    // 2 seconds, 3 from strictness 9, 4 from strictness 10.
    const double seconds = run.strictness() >= 10 ? 4.0 : run.strictness() >= 9 ? 3.0 : 2.0;
    instance.configure(44100.0, 256);
    // The plug-in is resumed before the audio thread starts, so its first process call never meets
    // a resume still under way.
    instance.resume();
    const bool midi = receivesMidi(instance);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    std::string audioProblem;
    // The audio thread owns its buffers, noise and MIDI and processes 256-frame blocks until stop
    // is set; it shares the instance, stop, blocks and audioProblem with this thread by reference.
    std::thread audio([&] {
        AudioBuffers buffers(instance.inputs(), instance.outputs(), 256);
        SignalSource noise(Signal::noise, 44100.0, 41);
        MidiBlock events;
        int64_t frame = 0;
        while (!stop.load()) {
            noise.fill(buffers.inputs(), 256);
            if (midi) events.send(instance, 256);
            buffers.process(instance, 256, callFor(instance));
            const NonFinite bad = buffers.firstNonFinite(256, frame);
            // Only the first problem is kept; this thread reads audioProblem only after join,
            // which orders the write before the read.
            if (bad.found && audioProblem.empty()) audioProblem = "non-finite output: " + bad.describe();
            frame += 256;
            ++blocks;
        }
    });
    Plugin& plugin = instance.plugin();
    const int parameters = std::min(instance.effect()->numParams, 2000);
    const int programs = std::min(instance.effect()->numPrograms, 1000);
    Random random(99);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    long calls = 0;
    try {
        // The clock is read once per 50 calls, so the loop can run up to 50 calls past the
        // deadline.
        while (std::chrono::steady_clock::now() < end) {
            for (int n = 0; n < 50; ++n, ++calls) {
                // Picks 0 to 2 set a parameter, three in eight; any pick whose guard fails, such
                // as every parameter pick when there are no parameters, falls through to the
                // program-name branch.
                const int pick = random.below(8);
                const int index = parameters > 0 ? random.below(parameters) : 0;
                if (pick <= 2 && parameters > 0) {
                    plugin.setParameter(index, random.unit());
                } else if (pick == 3 && parameters > 0) {
                    (void)plugin.getParameter(index);
                } else if (pick == 4 && parameters > 0) {
                    askText(run, instance, effGetParamDisplay, index, "parameter " + std::to_string(index));
                } else if (pick == 5 && parameters > 0) {
                    askText(run, instance, random.below(2) ? effGetParamName : effGetParamLabel, index,
                            "parameter " + std::to_string(index));
                } else if (pick == 6 && programs > 0) {
                    plugin.dispatch(effSetProgram, 0, random.below(programs));
                } else {
                    askText(run, instance, effGetProgramName, 0, "");
                    (void)plugin.dispatch(effGetProgram);
                }
            }
        }
    } catch (...) {
        // A failed askText throws through run.fail, and destroying a joinable std::thread calls
        // std::terminate, so the audio thread is stopped and joined before rethrowing.
        stop = true;
        audio.join();
        throw;
    }
    stop = true;
    audio.join();
    // Suspending only after join means no process call overlaps it.
    instance.suspend();
    if (!audioProblem.empty()) run.fail(audioProblem + " while another thread set parameters and programs");
    // Zero when no process call completed before stop was set.
    if (blocks.load() == 0) run.fail("the audio thread processed no block in " + formatSeconds(seconds));
    run.detail(std::to_string(blocks.load()) + " blocks against " + std::to_string(calls) +
               " calls from a second thread in " + formatSeconds(seconds));
}

}  // namespace plughost::validate
