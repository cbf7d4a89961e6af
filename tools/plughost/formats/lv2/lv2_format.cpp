/*
 * Opens an LV2 plug-in as a PluginFormat. open resolves the text to a target and passes it through
 * a thread-local to openTarget, which hostkit::createEffect calls as the plug-in's entry point.
 * The resulting record is wrapped in Lv2Format, which answers figure ranges, symbols, preset URIs
 * and description facts through the bridge and closes the record when destroyed. A failure inside
 * openPlugin is caught and stored, then rethrown once createEffect has returned.
 */
#include "formats/lv2/lv2_format.h"

#include <exception>
#include <utility>

#include "formats/lv2/lv2_bridge.h"
#include "formats/lv2/lv2_report.h"
#include "hostkit/host_callback.h"

namespace plughost::lv2 {

namespace {

// The plug-in being opened, for the entry point that opens it: the host
// callback binds its record to the host as it binds any other.
thread_local const Target* openingTarget = nullptr;
// Holds what openPlugin threw, so that open rethrows it rather than letting it escape openTarget.
thread_local std::exception_ptr openingFailure;

AEffect* openTarget(audioMasterCallback callback) {
    try {
        return openPlugin(*openingTarget, callback);
    } catch (...) {
        openingFailure = std::current_exception();
        return nullptr;
    }
}

class Lv2Format : public PluginFormat {
public:
    explicit Lv2Format(AEffect* record) : record(record) {}
    ~Lv2Format() override { closePlugin(record); }
    Lv2Format(const Lv2Format&) = delete;
    Lv2Format& operator=(const Lv2Format&) = delete;

    const char* name() const override { return "LV2"; }
    std::optional<FigureRange> figureRange(int index) const override {
        const auto range = parameterRange(record, index);
        if (!range) return std::nullopt;
        return FigureRange{range->minimum, range->maximum};
    }
    float normalisedFor(int index, float figure) const override { return lv2::normalisedFor(record, index, figure); }
    std::string parameterSymbol(int index) const override { return lv2::parameterSymbol(record, index); }
    std::string programUri(int program) const override {
        const PluginFacts* facts = factsOf(record);
        const auto at = static_cast<std::size_t>(program);
        // A negative or out-of-range program number, or a record with no facts, gives "".
        return facts != nullptr && program >= 0 && at < facts->presetUris.size() ? facts->presetUris[at] : "";
    }
    const char* programWord() const override { return "preset"; }
    void addFacts(nlohmann::json& json) const override {
        if (const PluginFacts* facts = factsOf(record)) json["lv2"] = toJson(*facts);
    }
    void printFacts(std::ostream& out) const override {
        if (const PluginFacts* facts = factsOf(record)) lv2::printFacts(*facts, out);
    }

private:
    AEffect* record;
};

}  // namespace

bool namesPlugin(const std::string& text) { return findTarget(text).has_value(); }

OpenedPlugin open(const std::string& text, Host& host) {
    const auto target = findTarget(text);
    openingTarget = &*target;
    // Cleared first so that only a failure from this call is rethrown.
    openingFailure = nullptr;
    AEffect* created = hostkit::createEffect(&openTarget, host);
    openingTarget = nullptr;
    // exchange empties the slot before rethrowing, and openingTarget has already been reset, so
    // the thread keeps neither the target nor the exception afterwards.
    if (openingFailure) std::rethrow_exception(std::exchange(openingFailure, nullptr));
    return {created, std::make_unique<Lv2Format>(created)};
}

}  // namespace plughost::lv2
