// Builds without lilv (Windows) host VST 2 plug-ins only: nothing names an
// LV2 plug-in there.
#include "formats/lv2/lv2_bridge.h"

#include <limits>

namespace plughost::lv2 {

// Each stub answers as though no LV2 plug-in were found or open: no target, no record, no facts,
// no symbol and no range.
std::optional<Target> findTarget(const std::string&) { return std::nullopt; }
AEffect* openPlugin(const Target&, audioMasterCallback) { return nullptr; }
void closePlugin(AEffect*) {}
const PluginFacts* factsOf(const AEffect*) { return nullptr; }
bool setPortFigure(AEffect*, uint32_t, float) { return false; }
// NaN, the same answer the bridge gives for a plug-in without a latency port.
float latencyValue(const AEffect*) { return std::numeric_limits<float>::quiet_NaN(); }
std::string parameterSymbol(const AEffect*, int) { return ""; }
std::optional<FigureRange> parameterRange(const AEffect*, int) { return std::nullopt; }
// The figure comes back unchanged as its own normalised value.
float normalisedFor(AEffect*, int, float figure) { return figure; }
std::vector<Listing> installedPlugins(const std::vector<std::string>&) { return {}; }

}  // namespace plughost::lv2
