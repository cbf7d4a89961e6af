// VST 2 plug-ins: a shared library whose entry point, called with
// plughost's callback, returns the effect record the commands drive as it is.
#pragma once

#include <string>

#include "formats/vst2/host.h"
#include "frame/vst2.h"
#include "plugin/plugin_format.h"

namespace plughost::vst2 {

// Loads the library at path and calls its entry point. Throws Failure naming
// the file when the library does not load, has no entry point, returns null
// or a record that is no effect.
OpenedPlugin open(const std::string& path, Host& host);

}  // namespace plughost::vst2
