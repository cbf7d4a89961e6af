// What an LV2 run costs beside the VST 2 processReplacing of the same
// plug-in: each bundle through lilv and each VST 2 library through its
// record, 48 kHz, blocks of 512 frames of stereo noise, every parameter at
// its default.
//
//   build/formats/lv2/tests/lv2_run_bench [--benchmark_repetitions=N ...]
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "frame/vst2.h"
#include "hostkit/host_callback.h"
#include "hostkit/plugin_library.h"

namespace {

// Sample rate both formats are given: lilv_plugin_instantiate takes it for LV2, and
// effSetSampleRate passes it to VST 2.
constexpr double kRate = 48000.0;
// Frames per run, and also the length of every buffer, the VST 2 block size and the items counted
// per iteration, so the report shows frames per second.
constexpr uint32_t kBlock = 512;

// One plug-in under its two names: deliverable is the VST 2 library's file stem under
// SUITE_PLUGIN_DIR and the first part of both benchmark names, lv2Name the part of the LV2 URI
// after its fixed prefix.
struct Pair {
    const char* deliverable;
    const char* lv2Name;
};

const Pair kPairs[] = {
    {"Ketterhollow Nulo", "ketterhollow-nulo"},
    {"Ketterhollow Kerbo", "ketterhollow-kerbo"},
    {"Ketterhollow Tessur", "ketterhollow-tessur"},
    {"Ketterhollow Fyrel", "ketterhollow-fyrel"},
    {"Ketterhollow Plenathrix", "ketterhollow-plenathrix"},
    {"Ketterhollow Tivenn", "ketterhollow-tivenn"},
    {"Ketterhollow Zephrin", "ketterhollow-zephrin"},
    {"Ketterhollow Quorim", "ketterhollow-quorim"},
    {"UNDULIX", "undulix"},
};

// kBlock uniform samples in [-1, 1) from a Mersenne Twister with the given seed, so every run and
// both formats see the same input; left uses seed 1 and right seed 2.
std::vector<float> noise(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> samples(kBlock);
    for (float& sample : samples) sample = uniform(random);
    return samples;
}

class Urids {
public:
    Urids() {
        map.handle = this;
        // emplace inserts count plus one only for a URI not seen before and otherwise returns the
        // stored id: the first URI maps to 1, the second to 2, the first again to 1. The handle
        // and the feature hold this object's address, so it must stay where it was built.
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            auto& ids = static_cast<Urids*>(handle)->ids;
            return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
        };
        feature = {LV2_URID__map, &map};
    }
    LV2_URID_Map map{};
    LV2_Feature feature{};
    std::map<std::string, LV2_URID> ids;
};

// Loads every bundle under SUITE_LV2_DIR into a fresh world and instantiates with the URID map as
// the only feature. An unknown URI or a failed instantiation skips the benchmark with an error,
// and the nodes and world are freed either way.
void lv2Run(benchmark::State& state, const Pair& pair) {
    LilvWorld* world = lilv_world_new();
    LilvNode* path = lilv_new_string(world, SUITE_LV2_DIR);
    lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
    lilv_world_load_all(world);
    LilvNode* uri = lilv_new_uri(world, (std::string("urn:ketterhollow:lv2:") + pair.lv2Name).c_str());
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    Urids urids;
    const LV2_Feature* features[] = {&urids.feature, nullptr};
    LilvInstance* instance = plugin != nullptr ? lilv_plugin_instantiate(plugin, kRate, features) : nullptr;
    if (instance == nullptr) {
        state.SkipWithError("no LV2 instance");
    } else {
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        // Ports with a default start at it and the rest stay NaN, so every parameter runs at its
        // default.
        std::vector<float> controls(ports, NAN);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, controls.data());
        std::vector<float> left = noise(1), right = noise(2), outLeft(kBlock), outRight(kBlock);
        // An empty sequence: its size covers only the body header, so the atom input delivers no
        // events in any run.
        LV2_Atom_Sequence events{{sizeof(LV2_Atom_Sequence_Body), urids.map.map(&urids, LV2_ATOM__Sequence)}, {0, 0}};
        float* audio[] = {left.data(), right.data(), outLeft.data(), outRight.data()};
        LilvNode* atomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            // The first four indexes are taken as the audio ports, in the order audio lists them:
            // inputs left and right, then outputs left and right. Every other port that is not an
            // atom port gets its own slot in controls, control outputs included.
            if (i < 4)
                lilv_instance_connect_port(instance, i, audio[i]);
            else if (lilv_port_is_a(plugin, port, atomPort))
                lilv_instance_connect_port(instance, i, &events);
            else
                lilv_instance_connect_port(instance, i, &controls[i]);
        }
        lilv_node_free(atomPort);
        // Activation happens before the timed loop and deactivation after it, so only the runs are
        // timed.
        lilv_instance_activate(instance);
        for (auto _ : state) {
            lilv_instance_run(instance, kBlock);
            benchmark::DoNotOptimize(outLeft.data());
        }
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
        // Frames processed over all iterations.
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
    }
    lilv_node_free(uri);
    lilv_node_free(path);
    lilv_world_free(world);
}

// Answers only the version query, with hostkit::kHostVersion; every other request, time included,
// gets 0.
class NoHandler : public hostkit::HostHandler {
public:
    VstIntPtr respond(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) override {
        return opcode == audioMasterVersion ? hostkit::kHostVersion : 0;
    }
};

void vst2Process(benchmark::State& state, const Pair& pair) {
    hostkit::PluginLibrary library(std::string(SUITE_PLUGIN_DIR) + "/" + pair.deliverable + ".so");
    NoHandler handler;
    AEffect* effect = library.loaded() ? hostkit::createEffect(library.entryPoint(), handler) : nullptr;
    if (effect == nullptr) {
        state.SkipWithError("no VST 2 effect");
        return;
    }
    // The usual host order: open, rate, block size, then mains on before any processReplacing.
    // Teardown turns mains off and closes, and unbindEffect runs while handler is still alive.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    effect->dispatcher(effect, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    std::vector<float> left = noise(1), right = noise(2), outLeft(kBlock), outRight(kBlock);
    float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    for (auto _ : state) {
        effect->processReplacing(effect, inputs, outputs, kBlock);
        benchmark::DoNotOptimize(outLeft.data());
    }
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    hostkit::unbindEffect(effect, handler);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}

// Runs during static initialization, before BENCHMARK_MAIN's main, and registers a "/vst2" and an
// "/lv2" benchmark per pair, so each plug-in's two formats sit side by side in the report.
const bool registered = [] {
    for (const Pair& pair : kPairs) {
        benchmark::RegisterBenchmark((std::string(pair.deliverable) + "/vst2").c_str(), vst2Process, pair);
        benchmark::RegisterBenchmark((std::string(pair.deliverable) + "/lv2").c_str(), lv2Run, pair);
    }
    return true;
}();

}  // namespace

// Defines main, which parses the benchmark flags and runs everything registered above.
BENCHMARK_MAIN();
