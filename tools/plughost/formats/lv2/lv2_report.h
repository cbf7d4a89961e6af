// What info adds for an LV2 plug-in: its ports as its description gives
// them, its features, presets and user interfaces.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "formats/lv2/lv2_bridge.h"

namespace plughost::lv2 {

nlohmann::json toJson(const PluginFacts& facts);
void printFacts(const PluginFacts& facts, std::ostream& out);

}  // namespace plughost::lv2
