// Small LV2 plug-ins for plughost's tests, one binary for the four:
// - needs-feature requires a feature no host offers;
// - latency delays its input by its "delay" port and reports that delay on
//   its latency port;
// - events writes what its atom port brought: on the left the value of the
//   last MIDI control change (divided by 127) from the frame it came on, on
//   the right the count of time:Position objects it has had, plus the last
//   tempo divided by 1000;
// - crash passes its input through, and aborts in the third block it runs
//   at 192 kHz or above.
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Implements four LV2 test plug-ins in one library. They share one Plugin state struct and one set
// of callbacks, and the character after kPrefix in the descriptor URI decides which behaviour an
// instance has. instantiate records the rate and the kind, and for events maps the URIDs it
// compares against. connect stores the port buffers, where ports 2 and 3 mean different things
// depending on the kind. run branches on the kind, cleanup deletes the state, and lv2_descriptor
// hands out the table by index.
constexpr const char* kPrefix = "urn:plughost-test:";

struct Plugin {
    int kind = 0;  // 0 needs-feature, 1 latency, 2 events, 3 crash
    double sampleRate = 0.0;
    // Counted only for kind 3 at 192 kHz or above; the third such run aborts.
    int blocksAtHighRate = 0;
    const float* in = nullptr;
    float* out = nullptr;
    float* out2 = nullptr;
    const float* delayPort = nullptr;
    float* latencyPort = nullptr;
    const LV2_Atom_Sequence* events = nullptr;
    // A 48000-sample ring for the latency kind. It starts at zero, so the first delay frames come
    // out silent.
    std::vector<float> line = std::vector<float>(48000, 0.0f);
    std::size_t write = 0;
    // Only mapped for kind 2 and left at 0 for the others.
    LV2_URID midiEvent = 0, position = 0, bpm = 0, atomFloat = 0, atomDouble = 0, atomObject = 0, atomBlank = 0;
    // These keep their last values from one run call to the next.
    float controlValue = 0.0f, positions = 0.0f, tempo = 0.0f;
};

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    auto* plugin = new Plugin;
    // The character right after the prefix picks the kind: "urn:plughost-test:latency" gives 'l',
    // and so 1. Anything other than n, l or e becomes 3, the crashing kind.
    const char first = descriptor->URI[std::strlen(kPrefix)];
    plugin->kind = first == 'n' ? 0 : first == 'l' ? 1 : first == 'e' ? 2 : 3;
    plugin->sampleRate = sampleRate;
    const LV2_URID_Map* map = nullptr;
    // The features array is null-terminated and may itself be null.
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (plugin->kind == 2) {
        // Without a URID map the events kind cannot recognise atom types, so it refuses to
        // instantiate and returns null.
        if (map == nullptr) {
            delete plugin;
            return nullptr;
        }
        plugin->midiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
        plugin->position = map->map(map->handle, LV2_TIME__Position);
        plugin->bpm = map->map(map->handle, LV2_TIME__beatsPerMinute);
        plugin->atomFloat = map->map(map->handle, LV2_ATOM__Float);
        plugin->atomDouble = map->map(map->handle, LV2_ATOM__Double);
        plugin->atomObject = map->map(map->handle, LV2_ATOM__Object);
        plugin->atomBlank = map->map(map->handle, LV2_ATOM__Blank);
    }
    return plugin;
}

void connect(LV2_Handle handle, uint32_t port, void* data) {
    auto* plugin = static_cast<Plugin*>(handle);
    // Ports 0 and 1 are audio in and out for every kind. Ports 2 and 3 are delay and latency for
    // kind 1, and the event sequence and second output otherwise. Higher port numbers are ignored.
    switch (port) {
        case 0:
            plugin->in = static_cast<const float*>(data);
            break;
        case 1:
            plugin->out = static_cast<float*>(data);
            break;
        case 2:
            if (plugin->kind == 1)
                plugin->delayPort = static_cast<const float*>(data);
            else
                plugin->events = static_cast<const LV2_Atom_Sequence*>(data);
            break;
        case 3:
            if (plugin->kind == 1)
                plugin->latencyPort = static_cast<float*>(data);
            else
                plugin->out2 = static_cast<float*>(data);
            break;
        default:
            break;
    }
}

void run(LV2_Handle handle, uint32_t frames) {
    auto* plugin = static_cast<Plugin*>(handle);
    if (plugin->kind == 0 || plugin->kind == 3) {
        // Short-circuit evaluation means the counter only moves for kind 3 at high rate.
        // std::abort raises SIGABRT, the "signal 6" the tests look for.
        if (plugin->kind == 3 && plugin->sampleRate >= 192000.0 && ++plugin->blocksAtHighRate == 3) std::abort();
        std::copy(plugin->in, plugin->in + frames, plugin->out);
        return;
    }
    if (plugin->kind == 1) {
        const auto delay = static_cast<std::size_t>(std::clamp(*plugin->delayPort, 0.0f, 1000.0f));
        for (uint32_t i = 0; i < frames; ++i) {
            plugin->line[plugin->write] = plugin->in[i];
            // The current sample is stored first, so a delay of 0 passes it straight through. With
            // write 5 and delay 10, the read is (5 + 48000 − 10) % 48000 = 47995, the slot written
            // ten frames earlier.
            plugin->out[i] = plugin->line[(plugin->write + plugin->line.size() - delay) % plugin->line.size()];
            plugin->write = (plugin->write + 1) % plugin->line.size();
        }
        *plugin->latencyPort = static_cast<float>(delay);
        return;
    }
    // fill writes the values held so far up to an event's frame, never past frames. An event's new
    // value therefore takes effect from its own frame: a control change at frame 100 leaves frames
    // 0 to 99 at the old value.
    uint32_t done = 0;
    const auto fill = [&](uint32_t until) {
        for (; done < until && done < frames; ++done) {
            plugin->out[done] = plugin->controlValue;
            plugin->out2[done] = plugin->positions + plugin->tempo / 1000.0f;
        }
    };
    LV2_ATOM_SEQUENCE_FOREACH(plugin->events, event) {
        fill(static_cast<uint32_t>(event->time.frames));
        if (event->body.type == plugin->midiEvent && event->body.size == 3) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(event + 1);
            // A high nibble of 0xB0 marks a MIDI control change; its value byte over 127 gives,
            // for example, 64 → about 0.504.
            if ((bytes[0] & 0xF0) == 0xB0) plugin->controlValue = static_cast<float>(bytes[2]) / 127.0f;
        } else if (event->body.type == plugin->atomObject || event->body.type == plugin->atomBlank) {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
            // Objects of any other type are skipped without counting them or reading a tempo.
            if (object->body.otype != plugin->position) continue;
            plugin->positions += 1.0f;
            const LV2_Atom* bpm = nullptr;
            lv2_atom_object_get(object, plugin->bpm, &bpm, 0);
            // The tempo is accepted as an atom Float or Double; with any other type, the last
            // tempo stays.
            if (bpm != nullptr && bpm->type == plugin->atomFloat)
                plugin->tempo = reinterpret_cast<const LV2_Atom_Float*>(bpm)->body;
            else if (bpm != nullptr && bpm->type == plugin->atomDouble)
                plugin->tempo = static_cast<float>(reinterpret_cast<const LV2_Atom_Double*>(bpm)->body);
        }
    }
    // Fills the rest of the block with the values left after the last event; after two positions
    // at 120 bpm, the right output is 2.12.
    fill(frames);
}

void cleanup(LV2_Handle handle) { delete static_cast<Plugin*>(handle); }

// activate, deactivate and extension_data are null, so the state lives from instantiate to
// cleanup.
const LV2_Descriptor kDescriptors[] = {
    {"urn:plughost-test:needs-feature", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr},
    {"urn:plughost-test:latency", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr},
    {"urn:plughost-test:events", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr},
    {"urn:plughost-test:crash", instantiate, connect, nullptr, run, nullptr, cleanup, nullptr},
};

}  // namespace

// Returns null past the fourth descriptor, which is how an LV2 host knows the list has ended.
extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}
