/*
 * Gathers what a plug-in reports about itself into a PluginReport, then writes that report as JSON
 * or as aligned text. gatherReport queries the plug-in once; a full report adds pins, programs and
 * parameters. toJson and reportFromJson convert the summary fields both ways. reportFromJson gives
 * only a summary report, whose programs, parameters and pins stay empty, so printReport prints no
 * pin, program or parameter rows for it. The flag and category tables here decode numbers into the
 * names shown in both forms.
 */
#include "plugin/plugin_report.h"

#include <algorithm>
#include <cstdio>
#include <iomanip>
#include <iterator>

#include "cli/text.h"
#include "plugin/plugin.h"

namespace plughost {

namespace {

struct FlagName {
    int32_t bit;
    const char* name;
};

// Unknown bits are left to flagNames, which shows them as hex.
constexpr FlagName kFlagNames[] = {
    {effFlagsHasEditor, "HasEditor"},
    {effFlagsHasClip, "HasClip"},
    {effFlagsHasVu, "HasVu"},
    {effFlagsCanMono, "CanMono"},
    {effFlagsCanReplacing, "CanReplacing"},
    {effFlagsProgramChunks, "ProgramChunks"},
    {effFlagsIsSynth, "IsSynth"},
    {effFlagsNoSoundInStop, "NoSoundInStop"},
    {effFlagsExtIsAsync, "ExtIsAsync"},
    {effFlagsExtHasBuffer, "ExtHasBuffer"},
    {4096, "CanDoubleReplacing"},
};

// Indexed by the plug-in's category number, so the order of entries matters.
constexpr const char* kCategoryNames[] = {
    "unknown",     "effect",          "synth",       "analysis",        "mastering", "spatialiser",
    "room effect", "surround effect", "restoration", "offline process", "shell",     "generator",
};

// Some plug-ins leave blanks or stray bytes in their texts.
std::string clean(const std::string& text) {
    std::string result;
    for (char c : trim(text)) result += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return result;
}

}  // namespace

std::string fourCharacters(int32_t id) {
    std::string text;
    // Takes the most significant byte first. For example, 0x41424344 gives "ABCD".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<uint32_t>(id) >> shift) & 0xFF);
        // Bytes outside printable ASCII, including every byte of 0x80 and above, become '?'.
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

std::string hexId(int32_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(id));
    return text;
}

std::vector<std::string> flagNames(int32_t flags) {
    std::vector<std::string> names;
    int32_t known = 0;
    for (const auto& flag : kFlagNames) {
        // Gathers every bit the table names, so that the bits the table does not name can be shown
        // together.
        known |= flag.bit;
        if (flags & flag.bit) names.push_back(flag.name);
    }
    // Bits outside the table come out as one hex entry after the names, for example "0x00010000"
    // for a bit that no row names.
    if (flags & ~known) names.push_back(hexId(flags & ~known));
    return names;
}

std::string categoryName(int64_t category) {
    // Numbers outside the table come out in decimal, for example 12 gives "12" and -1 gives "-1".
    if (category >= 0 && category < static_cast<int64_t>(std::size(kCategoryNames))) return kCategoryNames[category];
    return std::to_string(category);
}

// Text answers pass through clean. Numeric answers come straight from dispatch or from the
// record's fields.
PluginReport gatherReport(Plugin& plugin, bool full) {
    AEffect* effect = plugin.effect();
    PluginReport report;
    report.path = plugin.path();
    report.name = clean(plugin.text(effGetEffectName));
    report.vendor = clean(plugin.text(effGetVendorString));
    report.product = clean(plugin.text(effGetProductString));
    report.vendorVersion = plugin.dispatch(effGetVendorVersion);
    report.vstVersion = plugin.dispatch(effGetVstVersion);
    report.category = plugin.dispatch(effGetPlugCategory);
    report.uniqueId = effect->uniqueID;
    report.version = effect->version;
    report.inputs = effect->numInputs;
    report.outputs = effect->numOutputs;
    report.flags = effect->flags;
    report.initialDelay = effect->initialDelay;
    report.programCount = effect->numPrograms;
    report.parameterCount = effect->numParams;
    // A summary stops here, leaving programs, parameters and pins empty and currentProgram at -1.
    if (!full) return report;
    report.pins = readPins(plugin);
    for (int i = 0; i < effect->numPrograms; ++i) report.programs.push_back(clean(plugin.programName(i)));
    report.currentProgram = static_cast<int>(plugin.dispatch(effGetProgram));
    for (int i = 0; i < effect->numParams; ++i)
        report.parameters.push_back({i, clean(plugin.parameterName(i)), clean(plugin.parameterLabel(i)),
                                     plugin.getParameter(i), clean(plugin.parameterDisplay(i))});
    return report;
}

nlohmann::json toJson(const PluginReport& report) {
    nlohmann::json json = {
        {"path", report.path},
        {"name", report.name},
        {"vendor", report.vendor},
        {"product", report.product},
        {"vendorVersion", report.vendorVersion},
        {"vstVersion", report.vstVersion},
        {"uniqueId", fourCharacters(report.uniqueId)},
        {"uniqueIdHex", hexId(report.uniqueId)},
        {"version", report.version},
        {"category", categoryName(report.category)},
        {"inputs", report.inputs},
        {"outputs", report.outputs},
        {"flags", flagNames(report.flags)},
        {"flagBits", report.flags},
        {"initialDelay", report.initialDelay},
        {"programCount", report.programCount},
        {"parameterCount", report.parameterCount},
    };
    // Pins are numbered from 1, the numbering --sidechain-pins uses, while programs below are
    // numbered from 0.
    auto pinsJson = [](const std::vector<Pin>& pins) {
        auto list = nlohmann::json::array();
        for (std::size_t i = 0; i < pins.size(); ++i)
            list.push_back({{"index", i + 1}, {"label", pins[i].label}, {"sideChain", pins[i].sideChain}});
        return list;
    };
    json["inputPins"] = pinsJson(report.pins.inputs);
    json["outputPins"] = pinsJson(report.pins.outputs);
    json["mainInputs"] = report.pins.mainInputs();
    json["programs"] = nlohmann::json::array();
    // Only a full report lists entries here; a summary report gives an empty array while
    // programCount still holds the count.
    for (std::size_t i = 0; i < report.programs.size(); ++i)
        json["programs"].push_back(
            {{"index", i}, {"name", report.programs[i]}, {"current", report.currentProgram == static_cast<int>(i)}});
    json["parameters"] = nlohmann::json::array();
    for (const auto& parameter : report.parameters)
        json["parameters"].push_back({{"index", parameter.index},
                                      {"name", parameter.name},
                                      {"label", parameter.label},
                                      {"value", parameter.value},
                                      {"display", parameter.display}});
    return json;
}

// Missing keys fall back to zero or "". This lets a stored summary, such as a cache entry, be read
// back.
PluginReport reportFromJson(const nlohmann::json& json) {
    PluginReport report;
    report.path = json.value("path", "");
    report.name = json.value("name", "");
    report.vendor = json.value("vendor", "");
    report.product = json.value("product", "");
    report.vendorVersion = json.value("vendorVersion", int64_t{0});
    report.vstVersion = json.value("vstVersion", int64_t{0});
    // The ID is read from the hex form because fourCharacters turns unprintable bytes into '?' and
    // so cannot be reversed.
    report.uniqueId =
        static_cast<int32_t>(static_cast<uint32_t>(std::stoul(json.value("uniqueIdHex", "0x0"), nullptr, 16)));
    report.version = json.value("version", 0);
    report.inputs = json.value("inputs", 0);
    report.outputs = json.value("outputs", 0);
    report.flags = json.value("flagBits", 0);
    report.initialDelay = json.value("initialDelay", 0);
    report.programCount = json.value("programCount", 0);
    report.parameterCount = json.value("parameterCount", 0);
    const std::string category = json.value("category", "");
    // The stored name is matched back to its index. A category stored as a number, because it was
    // out of the table's range, matches no name and reads back as 0.
    for (std::size_t i = 0; i < std::size(kCategoryNames); ++i)
        if (category == kCategoryNames[i]) report.category = static_cast<int64_t>(i);
    return report;
}

void printReport(const PluginReport& report, std::ostream& out) {
    // Captions are padded to 15 characters and left-aligned, so the values line up in one column.
    auto line = [&](const char* what, const std::string& value) {
        out << std::left << std::setw(15) << what << value << '\n';
    };
    line("Plug-in", report.path);
    line("Name", report.name.empty() ? "(not given)" : report.name);
    line("Vendor", report.vendor.empty() ? "(not given)" : report.vendor);
    line("Product", report.product.empty() ? "(not given)" : report.product);
    line("Vendor version", std::to_string(report.vendorVersion));
    line("Unique ID", fourCharacters(report.uniqueId) + " (" + hexId(report.uniqueId) + ")");
    line("Version", std::to_string(report.version));
    line("VST version", std::to_string(report.vstVersion));
    line("Category", categoryName(report.category));
    const auto& pins = report.pins;
    std::string inputs = std::to_string(report.inputs);
    // For a summary report, or when every input is main, sideChainInputs is 0 and only the count
    // is printed.
    if (pins.sideChainInputs() > 0)
        inputs += " (" + std::to_string(pins.mainInputs()) + " main, " + std::to_string(pins.sideChainInputs()) +
                  " side-chain by its " + pins.sideChainSource + ")";
    line("Inputs", inputs);
    auto pinLines = [&](const std::vector<Pin>& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            out << "  " << std::right << std::setw(3) << i + 1 << "  "
                << (list[i].label.empty() ? "(no label)" : list[i].label) << (list[i].sideChain ? "  side-chain" : "")
                << '\n';
    };
    pinLines(pins.inputs);
    line("Outputs", std::to_string(report.outputs));
    pinLines(pins.outputs);
    std::string flags;
    for (const auto& name : flagNames(report.flags)) flags += (flags.empty() ? "" : " ") + name;
    line("Flags", flags.empty() ? "(none)" : flags);
    line("Initial delay", std::to_string(report.initialDelay) + " samples");
    out << "Programs (" << report.programCount << ")\n";
    for (std::size_t i = 0; i < report.programs.size(); ++i)
        out << "  " << std::right << std::setw(3) << i << "  " << report.programs[i]
            << (report.currentProgram == static_cast<int>(i) ? "  (current)" : "") << '\n';
    out << "Parameters (" << report.parameterCount << ")\n";
    // Columns start at the widths of their headings, "name" and "label", and grow to the longest
    // entry.
    std::size_t nameWidth = 4, labelWidth = 5;
    for (const auto& parameter : report.parameters) {
        nameWidth = std::max(nameWidth, parameter.name.size());
        labelWidth = std::max(labelWidth, parameter.label.size());
    }
    // Headings are printed only when there are parameter rows, which happens only in a full
    // report.
    if (!report.parameters.empty())
        out << "  " << std::right << std::setw(3) << "#"
            << "  " << std::left << std::setw(static_cast<int>(nameWidth)) << "name"
            << "  " << std::setw(static_cast<int>(labelWidth)) << "label"
            << "  " << std::setw(10) << "value"
            << "display\n";
    for (const auto& parameter : report.parameters) {
        char value[32];
        // Shows at most six significant digits in a 10-wide column. For example, 0.5 prints as
        // "0.5" and 0.123456789 as "0.123457".
        std::snprintf(value, sizeof value, "%.6g", static_cast<double>(parameter.value));
        out << "  " << std::right << std::setw(3) << parameter.index << "  " << std::left
            << std::setw(static_cast<int>(nameWidth)) << parameter.name << "  "
            << std::setw(static_cast<int>(labelWidth)) << parameter.label << "  " << std::setw(10) << value
            << parameter.display << '\n';
    }
}

}  // namespace plughost
