// What a plug-in's format adds to the effect record every command drives:
// each format (formats/vst2, formats/lv2) opens its plug-ins into that record
// and answers these questions for it, so that the commands know no format.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "frame/vst2.h"

namespace plughost {

// A parameter's own figures, where the format has them (an LV2 port's range).
struct FigureRange {
    float minimum = 0.0f, maximum = 1.0f;
};

// Main thread only, as every call on a plug-in outside processing.
class PluginFormat {
public:
    virtual ~PluginFormat() = default;

    // "VST2" or "LV2", as list, info and the validator show it.
    virtual const char* name() const = 0;

    // The range of a parameter's own figures; nothing where values are only
    // 0..1 (every VST 2 parameter).
    virtual std::optional<FigureRange> figureRange(int /*index*/) const { return std::nullopt; }
    // The value on 0..1 that sets the parameter to `figure` exactly; only
    // asked where figureRange gave a range.
    virtual float normalisedFor(int /*index*/, float figure) const { return figure; }
    // A second name a parameter is found by (an LV2 port's symbol), or "".
    virtual std::string parameterSymbol(int /*index*/) const { return ""; }
    // A second name a program is found by (an LV2 preset's URI), or "".
    virtual std::string programUri(int /*program*/) const { return ""; }
    // What programs are called in this format: "program" or "preset".
    virtual const char* programWord() const { return "program"; }

    // What the format's own description of the plug-in adds to info.
    virtual void addFacts(nlohmann::json& /*json*/) const {}
    virtual void printFacts(std::ostream& /*out*/) const {}
};

// What a format's opening gives: the record, bound to its host, and the
// format's side of it. Destroying `format` frees what the format made (an
// LV2 instance, a VST 2 library), after the record has been closed.
struct OpenedPlugin {
    AEffect* record = nullptr;
    std::unique_ptr<PluginFormat> format;
};

}  // namespace plughost
