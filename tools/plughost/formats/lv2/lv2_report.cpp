/*
 * Renders a plug-in's PluginFacts in two ways. toJson builds a JSON object for machine output,
 * with absent figures written as null. printFacts writes aligned text: a column of labelled lines,
 * then a table with one row per port. Small helpers turn a missing figure into "-" and an empty
 * list into "(none)".
 */
#include "formats/lv2/lv2_report.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>

namespace plughost::lv2 {

namespace {

std::string number(const std::optional<float>& value) {
    if (!value) return "-";
    char text[32];
    // %g keeps figures short: 0.5 stays "0.5", 20000 stays "20000", and 1000000 becomes "1e+06".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(*value));
    return text;
}

std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
    // Empty lists print as "(none)" so that no labelled line is left blank.
    return text.empty() ? "(none)" : text;
}

nlohmann::json optionalNumber(const std::optional<float>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json toJson(const PluginFacts& facts) {
    nlohmann::json ports = nlohmann::json::array();
    for (const auto& port : facts.ports) {
        nlohmann::json points = nlohmann::json::array();
        for (const auto& [value, label] : port.scalePoints) points.push_back({{"value", value}, {"label", label}});
        ports.push_back({{"index", port.index},
                         {"symbol", port.symbol},
                         {"name", port.name},
                         {"kind", port.kind},
                         {"direction", port.direction},
                         {"minimum", optionalNumber(port.minimum)},
                         {"maximum", optionalNumber(port.maximum)},
                         {"default", optionalNumber(port.defaultValue)},
                         {"unit", port.unit},
                         {"properties", port.properties},
                         {"scalePoints", points}});
    }
    // The plug-in's name, maintainer and presetUris are not written here; the other facts are.
    return {{"uri", facts.uri},
            {"bundle", facts.bundle},
            {"class", facts.pluginClass},
            {"requiredFeatures", facts.requiredFeatures},
            {"optionalFeatures", facts.optionalFeatures},
            {"extensionData", facts.extensionData},
            {"presets", facts.presets},
            {"uis", facts.uis},
            {"latencyPort", facts.latencyPort ? nlohmann::json(*facts.latencyPort) : nlohmann::json(nullptr)},
            {"hardRealTime", facts.hardRealTime},
            {"ports", ports}};
}

void printFacts(const PluginFacts& facts, std::ostream& out) {
    auto line = [&](const char* what, const std::string& value) {
        out << std::left << std::setw(15) << what << value << '\n';
    };
    line("LV2 URI", facts.uri);
    line("Bundle", facts.bundle);
    line("Class", facts.pluginClass.empty() ? "(not given)" : facts.pluginClass);
    line("Requires", joined(facts.requiredFeatures));
    line("Optional", joined(facts.optionalFeatures));
    line("Extensions", joined(facts.extensionData));
    line("Real time", facts.hardRealTime ? "hard real-time capable" : "not declared hard real-time capable");
    // latencyPort is used as an index into ports, so it must lie within ports' range.
    line("Latency port",
         facts.latencyPort ? facts.ports[static_cast<std::size_t>(*facts.latencyPort)].symbol : "(none)");
    line("Presets", joined(facts.presets));
    line("UIs", joined(facts.uis));
    out << "Ports (" << facts.ports.size() << ")\n";
    // Widths start at the header words' lengths, 6 for "symbol" and 4 for "name", so the headers
    // fit even when every port's text is shorter.
    std::size_t symbolWidth = 6, nameWidth = 4;
    for (const auto& port : facts.ports) {
        symbolWidth = std::max(symbolWidth, port.symbol.size());
        nameWidth = std::max(nameWidth, port.name.size());
    }
    if (!facts.ports.empty())
        out << "  " << std::right << std::setw(3) << "#"
            << "  " << std::left << std::setw(static_cast<int>(symbolWidth)) << "symbol"
            << "  " << std::setw(static_cast<int>(nameWidth)) << "name"
            << "  " << std::setw(15) << "kind" << std::setw(22) << "range (default)"
            << "unit   properties\n";
    for (const auto& port : facts.ports) {
        // A range is shown only for control ports with a minimum or maximum; e.g. 0, 1 and default
        // 0.5 give "0..1 (0.5)", and a minimum of 0 alone gives "0..- (-)".
        const std::string range =
            port.kind == "control" && (port.minimum || port.maximum)
                ? number(port.minimum) + ".." + number(port.maximum) + " (" + number(port.defaultValue) + ")"
                : "";
        // The kind column joins kind and direction, e.g. "control in"; any direction other than
        // "input" prints as "out".
        out << "  " << std::right << std::setw(3) << port.index << "  " << std::left
            << std::setw(static_cast<int>(symbolWidth)) << port.symbol << "  " << std::setw(static_cast<int>(nameWidth))
            << port.name << "  " << std::setw(15) << (port.kind + " " + (port.direction == "input" ? "in" : "out"))
            << std::setw(22) << range << std::setw(6) << port.unit << ' ' << joined(port.properties) << '\n';
        // Scale points go on an indented line of their own, e.g. "0 Off, 1 On".
        if (!port.scalePoints.empty()) {
            std::string points;
            for (const auto& [value, label] : port.scalePoints)
                points += (points.empty() ? "" : ", ") + number(value) + " " + label;
            out << "       " << points << '\n';
        }
    }
}

}  // namespace plughost::lv2
