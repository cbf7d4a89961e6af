// LV2 plug-ins: opened through lilv into the effect record the commands
// drive (lv2_bridge.h), with their ports' own figures, symbols, preset URIs
// and description answered for them.
#pragma once

#include <string>

#include "formats/vst2/host.h"
#include "plugin/plugin_format.h"

namespace plughost::lv2 {

// Whether the text names an LV2 plug-in: a bundle, a file of one, a URI.
bool namesPlugin(const std::string& text);

// Opens the plug-in the text names. Throws Failure naming it when lilv does
// not find it, a feature it requires is not offered, or it does not start.
OpenedPlugin open(const std::string& text, Host& host);

}  // namespace plughost::lv2
