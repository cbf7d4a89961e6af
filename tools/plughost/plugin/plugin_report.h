// What a plug-in says about itself, gathered once and shown as text or JSON
// by info and list.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/plugin_pins.h"

namespace plughost {

class Plugin;

struct ParameterReport {
    int index;
    std::string name;
    std::string label;
    float value;
    std::string display;
};

struct PluginReport {
    std::string path;
    std::string name;
    std::string vendor;
    std::string product;
    int64_t vendorVersion = 0;
    int64_t vstVersion = 0;
    int32_t uniqueId = 0;
    int32_t version = 0;
    int64_t category = 0;
    int inputs = 0;
    int outputs = 0;
    int32_t flags = 0;
    int initialDelay = 0;
    int programCount = 0;
    int parameterCount = 0;
    std::vector<std::string> programs;        // only in a full report
    int currentProgram = -1;                  // only in a full report
    std::vector<ParameterReport> parameters;  // only in a full report
    Pins pins;                                // only in a full report
};

// Asks the plug-in; a full report adds its programs and parameters.
PluginReport gatherReport(Plugin& plugin, bool full);

// The ID as four characters ("KHNU"), unprintable bytes as '?'.
std::string fourCharacters(int32_t id);
std::string hexId(int32_t id);
std::vector<std::string> flagNames(int32_t flags);
std::string categoryName(int64_t category);

nlohmann::json toJson(const PluginReport& report);
PluginReport reportFromJson(const nlohmann::json& json);
void printReport(const PluginReport& report, std::ostream& out);

}  // namespace plughost
