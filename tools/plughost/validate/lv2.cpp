// LV2's own checks: what its description promises of its binary (the
// descriptor, the features it needs, its extension data, its latency port).
// The processing checks run on LV2 plug-ins as on VST 2 ones, through the
// same record.
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "formats/lv2/lv2_description.h"
#include "hostkit/plugin_library.h"
#include "validate/support.h"
#include "validate/validate.h"

namespace plughost::validate {

namespace {

using lv2::World;

// Resolves the run's path to its described plug-in in the shared world. The code relies on
// run.fail not returning: `*target` is used right after it, and the catch branch has no return of
// its own.
const LilvPlugin* describedPlugin(CheckRun& run, World& world) {
    const auto target = lv2::findTarget(run.path());
    if (!target) run.fail("is no LV2 plug-in");
    try {
        return lv2::findDescribed(world, *target);
    } catch (const Failure& error) {
        run.fail(error.what());
    }
}

// Takes ownership of `nodes` and frees them once their texts are copied, so pass it a fresh
// collection from lilv and never use that collection afterwards.
std::vector<std::string> nodeTexts(LilvNodes* nodes) {
    std::vector<std::string> texts;
    LILV_FOREACH(nodes, i, nodes) texts.push_back(lv2::nodeText(lilv_nodes_get(nodes, i)));
    lilv_nodes_free(nodes);
    return texts;
}

// The features plughost offers, each made only when asked for, so that a
// plug-in can be given exactly the ones it declares.
class Features {
public:
    // Every handle and every option value points into this object, so it has to stay where it was
    // built for as long as a plug-in may use the list. A copy would still point at the original.
    explicit Features(const std::vector<std::string>& wanted) {
        map.handle = this;
        // Gives each new URI the next number from 1 on. A URI already known gets its old number
        // back, because emplace then keeps the existing entry. 0, which LV2 reserves, is never
        // handed out.
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) {
            auto& ids = static_cast<Features*>(handle)->ids;
            return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
        };
        unmap.handle = this;
        // Searches every entry one by one. An id never handed out gives null.
        unmap.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID id) -> const char* {
            for (const auto& [uri, known] : static_cast<Features*>(handle)->ids)
                if (known == id) return uri.c_str();
            return nullptr;
        };
        log.handle = this;
        log.printf = &logPrintf;
        // Both log entry points throw the message away and report 0 characters written.
        log.vprintf = [](LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; };
        schedule.handle = this;
        // Every request for work is refused. A plug-in that needs the worker has to cope with that
        // answer.
        schedule.schedule_work = [](LV2_Worker_Schedule_Handle, uint32_t, const void*) {
            return LV2_WORKER_ERR_NO_SPACE;
        };
        // These are the first two URIs mapped, so Float gets 1 and Int gets 2. The three option
        // keys below then get 3, 4 and 5.
        const LV2_URID floatType = map.map(this, LV2_ATOM_PREFIX "Float"),
                       intType = map.map(this, LV2_ATOM_PREFIX "Int");
        // Each value is 4 bytes, the size of the float or int32 member it points at. The all-zero
        // entry at the end terminates the options array.
        options = {{LV2_OPTIONS_INSTANCE, 0, map.map(this, LV2_PARAMETERS__sampleRate), 4, floatType, &rate},
                   {LV2_OPTIONS_INSTANCE, 0, map.map(this, LV2_BUF_SIZE__minBlockLength), 4, intType, &minBlock},
                   {LV2_OPTIONS_INSTANCE, 0, map.map(this, LV2_BUF_SIZE__maxBlockLength), 4, intType, &maxBlock},
                   {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
        // Maps each URI plughost offers to its data. The two entries with null data are pure
        // flags: declaring them is all a plug-in needs.
        const std::map<std::string, void*> all = {{LV2_URID__map, &map},
                                                  {LV2_URID__unmap, &unmap},
                                                  {LV2_OPTIONS__options, options.data()},
                                                  {LV2_BUF_SIZE__boundedBlockLength, nullptr},
                                                  {LV2_LOG__log, &log},
                                                  {LV2_WORKER__schedule, &schedule},
                                                  {LV2_STATE__loadDefaultState, nullptr}};
        // Without this reservation, adding a string could reallocate the vector and move short
        // strings, leaving dangling the `c_str()` pointers already stored in `records`. At most
        // `wanted.size()` strings are added, so the reservation is enough.
        uris.reserve(wanted.size());  // the records point into it
        // Any wanted URI missing from the table is left out without a word. A URI wanted twice
        // gives two records.
        for (const auto& uri : wanted)
            if (const auto found = all.find(uri); found != all.end())
                records.push_back({uris.emplace_back(found->first).c_str(), found->second});
        // Pointers are taken only once `records` has stopped growing, because a push_back could
        // have moved the elements they point to.
        for (const auto& record : records) pointers.push_back(&record);
        // LV2 feature arrays end with a null pointer.
        pointers.push_back(nullptr);
    }
    // Valid only while this object lives.
    const LV2_Feature* const* list() const { return pointers.data(); }

private:
    static int logPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }

    // Maps a URI to its number. It is shared by map and unmap and keeps growing as the plug-in
    // maps more URIs.
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    LV2_Log_Log log{};
    LV2_Worker_Schedule schedule{};
    // The sample rate matches the 48000 Hz at which the checks instantiate. The block limits allow
    // anything from 1 to 8192 frames.
    float rate = 48000.0f;
    int32_t minBlock = 1, maxBlock = 8192;
    std::vector<LV2_Options_Option> options;
    std::vector<std::string> uris;
    std::vector<LV2_Feature> records;
    std::vector<const LV2_Feature*> pointers;
};

// 48000 is also the rate the latency check uses for its 10-second bound.
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// An instance switched on at 48 kHz in blocks of 512, fed noise.
struct NoiseFed {
    // `running` must outlive this object, which holds only a reference to it. The buffers are
    // sized from the instance's own input and output counts before it is configured and switched
    // on.
    explicit NoiseFed(Instance& running)
        : instance(running), buffers(running.inputs(), running.outputs(), kBlock), noise(Signal::noise, kRate) {
        instance.configure(kRate, kBlock);
        instance.resume();
    }
    // Always makes the replacing call, with a fresh 512 frames of noise per block.
    void blocks(int count) {
        for (int block = 0; block < count; ++block) {
            noise.fill(buffers.inputs(), kBlock);
            buffers.process(instance, kBlock, Call::replacing);
        }
    }
    Instance& instance;
    AudioBuffers buffers;
    SignalSource noise;
};

// Copies the offered list into a vector of strings, the form Features takes.
std::vector<std::string> offeredFeatures() {
    return {std::begin(lv2::kOfferedFeatures), std::end(lv2::kOfferedFeatures)};
}

}  // namespace

void checkLv2EntryPoint(CheckRun& run) {
    // The lock is held for the whole check. Being recursive, it lets code called on this same
    // thread take it again.
    const std::lock_guard<std::recursive_mutex> lilvInUse(lv2::worldLock());
    World& world = lv2::sharedWorld();
    const LilvPlugin* plugin = describedPlugin(run, world);
    const std::string uri = lv2::nodeText(lilv_plugin_get_uri(plugin));
    const std::string binary = lv2::filePath(lilv_plugin_get_library_uri(plugin));
    std::error_code error;
    if (binary.empty() || !std::filesystem::exists(binary, error))
        run.fail("its binary " + inQuotes(binary) + " does not exist");
    run.step("loading " + binary);
    hostkit::PluginLibrary library(binary);
    if (!library.loaded()) run.fail("does not load: " + library.error());
    // This cast is valid only if the symbol has the standard lv2_descriptor signature. The library
    // form is merely detected and never called.
    const auto descriptorOf = reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(library.symbol("lv2_descriptor"));
    const bool libraryForm = library.symbol("lv2_lib_descriptor") != nullptr;
    if (descriptorOf == nullptr && !libraryForm) run.fail("exports neither lv2_descriptor nor lv2_lib_descriptor");
    if (descriptorOf != nullptr) {
        run.step("lv2_descriptor for each index until null");
        const LV2_Descriptor* found = nullptr;
        uint32_t index = 0;
        // Caps the loop so that a descriptor function which never returns null cannot hang the
        // check.
        constexpr uint32_t kMostDescriptors = 100000;
        for (; index < kMostDescriptors; ++index) {
            const LV2_Descriptor* descriptor = descriptorOf(index);
            if (descriptor == nullptr) break;
            // Stops at the first descriptor whose URI matches, leaving `index` at that descriptor.
            // For example, a match on the third descriptor reports index 2.
            if (descriptor->URI != nullptr && uri == descriptor->URI) found = descriptor;
            if (found != nullptr) break;
        }
        // A library that also exports the library form passes even if no descriptor matches.
        if (found == nullptr && !libraryForm) run.fail("its lv2_descriptor gives no descriptor for " + uri);
        if (found != nullptr && (found->instantiate == nullptr || found->connect_port == nullptr ||
                                 found->run == nullptr || found->cleanup == nullptr))
            run.fail("its descriptor lacks instantiate, connect_port, run or cleanup");
        if (found != nullptr) run.detail("lv2_descriptor, index " + std::to_string(index));
    }
    const std::string missing = lv2::missingFeature(plugin);
    if (!missing.empty()) run.fail("requires the feature " + missing + ", which plughost does not offer");
    run.step("instantiating with every feature plughost offers");
    try {
        // The instance is closed when this scope ends.
        Instance instance(run.path());
        run.step("closing the instance (cleanup)");
    } catch (const Failure& failure) {
        run.fail(failure.what());
    }
}

void checkLv2Features(CheckRun& run) {
    const std::lock_guard<std::recursive_mutex> lilvInUse(lv2::worldLock());
    World& world = lv2::sharedWorld();
    const LilvPlugin* plugin = describedPlugin(run, world);
    if (!lv2::missingFeature(plugin).empty()) run.notApplicable("it requires a feature plughost does not offer");
    const std::vector<std::string> required = nodeTexts(lilv_plugin_get_required_features(plugin));
    // A plug-in that needs a feature must declare it required: given just
    // those, it instantiates.
    run.step("instantiating with only the features it requires");
    {
        Features only(required);
        // Only the required features are given, at 48000 Hz.
        LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, only.list());
        if (instance == nullptr) {
            // This retry tells apart a plug-in that cannot be instantiated at all from one that
            // depends on features it leaves undeclared.
            Features all(offeredFeatures());
            LilvInstance* withAll = lilv_plugin_instantiate(plugin, 48000.0, all.list());
            if (withAll == nullptr)
                run.fail("does not instantiate at 48000 Hz even with every feature plughost offers");
            lilv_instance_free(withAll);
            run.fail("instantiates only with features it does not declare required (lv2:requiredFeature)");
        }
        lilv_instance_free(instance);
    }
    // Without what it requires, a host that lacks it is refused, not crashed.
    std::size_t absent = 0;
    for (const auto& feature : required) {
        // Core-namespace URIs are skipped, so they are neither withheld nor counted.
        if (feature.rfind(LV2_CORE_PREFIX, 0) == 0) continue;  // properties of the plug-in, not host features
        // Everything required except this one. Duplicates of it are dropped as well.
        std::vector<std::string> others;
        for (const auto& other : required)
            if (other != feature) others.push_back(other);
        run.step("instantiating without its required feature " + feature);
        Features lacking(others);
        // Either result passes, whether null or an instance, which is freed at once. All that
        // matters is that the call comes back.
        if (LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, lacking.list()))
            lilv_instance_free(instance);
        ++absent;
    }
    run.detail(required.empty() ? "requires no feature"
                                : "instantiates with what it requires; " + std::to_string(absent) +
                                      " required features withheld one at a time without a crash");
}

void checkLv2ExtensionData(CheckRun& run) {
    const std::lock_guard<std::recursive_mutex> lilvInUse(lv2::worldLock());
    World& world = lv2::sharedWorld();
    const LilvPlugin* plugin = describedPlugin(run, world);
    if (!lv2::missingFeature(plugin).empty()) run.notApplicable("it requires a feature plughost does not offer");
    std::vector<std::string> declared = nodeTexts(lilv_plugin_get_extension_data(plugin));
    // A plug-in that needs the worker must hand out its interface.
    const auto required = nodeTexts(lilv_plugin_get_required_features(plugin));
    // A plug-in that requires the worker schedule is expected to return the worker interface even
    // if it does not declare it.
    if (std::find(required.begin(), required.end(), LV2_WORKER__schedule) != required.end() &&
        std::find(declared.begin(), declared.end(), LV2_WORKER__interface) == declared.end())
        declared.push_back(LV2_WORKER__interface);
    Features all(offeredFeatures());
    LilvInstance* instance = lilv_plugin_instantiate(plugin, 48000.0, all.list());
    if (instance == nullptr) run.fail("does not instantiate at 48000 Hz");
    // Frees the instance on every way out of the check, including failures.
    std::unique_ptr<LilvInstance, void (*)(LilvInstance*)> owned(instance, &lilv_instance_free);
    std::string missing;
    // Every declared URI is tried, so that all missing ones are reported together in a single
    // failure.
    for (const auto& uri : declared) {
        run.step("extension_data(" + uri + ")");
        if (lilv_instance_get_extension_data(instance, uri.c_str()) == nullptr)
            missing += (missing.empty() ? "" : ", ") + uri;
    }
    if (!missing.empty()) run.fail("declares extension data it does not return: " + missing);
    run.step("extension_data of an extension nobody defines");
    // An unknown URI should give null. Returning data for one only earns a warning.
    if (lilv_instance_get_extension_data(instance, "urn:plughost:no-such-extension") != nullptr)
        run.warn("returns data for an extension nobody defines (urn:plughost:no-such-extension)");
    run.detail(declared.empty() ? "declares none" : std::to_string(declared.size()) + " returned as declared");
}

// Hosts keep control ports in range, but not all do: a figure past either
// end, an infinity or NaN must not crash or hang the plug-in, and it must
// sound again once the port is back in range.
void checkLv2ControlValues(CheckRun& run) {
    Instance instance(run.path());
    const lv2::PluginFacts* facts = lv2::factsOf(instance.effect());
    if (facts == nullptr) run.notApplicable("no LV2 plug-in");
    if (instance.outputs() == 0) run.notApplicable("no outputs");
    NoiseFed fed(instance);
    int tried = 0;
    std::string odd;
    for (const auto& port : facts->ports) {
        if (port.kind != "control" || port.direction != "input") continue;
        // Missing bounds default to 0 and 1, and the span is never below 1. For a range of 0 to 10
        // the figures are -10 and 20; for 0 to 0.5 they are -1 and 1.5. Infinity, its negative and
        // NaN follow.
        const float low = port.minimum.value_or(0.0f), high = port.maximum.value_or(1.0f);
        const float span = std::max(1.0f, high - low);
        // Without a default, the port goes back to its minimum.
        const float normal = port.defaultValue.value_or(low);
        for (const float figure : {low - span, high + span, std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
            run.step("port " + port.symbol + " at " + std::to_string(figure) + ", 4 blocks of noise");
            lv2::setPortFigure(instance.effect(), static_cast<uint32_t>(port.index), figure);
            fed.blocks(4);
            // Only the first non-finite output is recorded, and it earns no more than a warning.
            if (fed.buffers.firstNonFinite(kBlock, 0).found && odd.empty())
                odd = "port " + port.symbol + " at " + std::to_string(figure) + " gives non-finite output";
            run.step("port " + port.symbol + " back at its default " + std::to_string(normal) + ", 16 blocks");
            lv2::setPortFigure(instance.effect(), static_cast<uint32_t>(port.index), normal);
            // The plug-in gets 16 blocks to recover. Non-finite output after them fails the check.
            fed.blocks(16);
            const NonFinite after = fed.buffers.firstNonFinite(kBlock, 0);
            if (after.found)
                run.fail("output " + std::to_string(after.channel + 1) + " stays non-finite after port " + port.symbol +
                         " was " + std::to_string(figure) + " and went back to " + std::to_string(normal));
            ++tried;
        }
    }
    // `tried` is the number of figures, five per control input, so it is 0 only when there are no
    // control inputs.
    if (tried == 0) run.notApplicable("no control inputs");
    if (!odd.empty()) run.warn(odd + " (while out of range; it recovers)");
    run.detail(std::to_string(tried) + " out-of-range figures, each followed by the default");
}

void checkLv2Latency(CheckRun& run) {
    Instance instance(run.path());
    const lv2::PluginFacts* facts = lv2::factsOf(instance.effect());
    if (facts == nullptr) run.notApplicable("no LV2 plug-in");
    // Without a designated latency port, the check only looks for control outputs named like one.
    if (!facts->latencyPort) {
        for (const auto& port : facts->ports)
            if (port.kind == "control" && port.direction == "output" &&
                (port.symbol == "latency" || port.name == "latency" || port.name == "Latency"))
                run.warn("control output " + inQuotes(port.symbol) +
                         " looks like a latency port but is not designated lv2:latency: hosts will not compensate it");
        // A warning about a look-alike port makes the check end as a warning instead of not
        // applicable.
        if (run.warnings().empty()) run.notApplicable("reports no latency");
        return;
    }
    NoiseFed fed(instance);
    for (int block = 0; block < 8; ++block) {
        run.step("block " + std::to_string(block) + " of noise, then the latency port");
        fed.blocks(1);
        const float reported = lv2::latencyValue(instance.effect());
        // The reading must be a finite number of frames from 0 to 480000, which is 10 seconds at
        // 48000 Hz, after each of the 8 blocks.
        if (!std::isfinite(reported) || reported < 0.0f || reported > 10.0 * kRate)
            run.fail("its latency port reads " + std::to_string(reported) + " after block " + std::to_string(block) +
                     " (a number of frames from 0 to 10 s is expected)");
    }
    // The detail reports the record's initial delay, next to the symbol of the designated port.
    run.detail("port " + facts->ports[static_cast<std::size_t>(*facts->latencyPort)].symbol + " reports " +
               std::to_string(instance.effect()->initialDelay) + " frames");
}

}  // namespace plughost::validate
