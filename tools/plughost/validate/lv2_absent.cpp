// Builds without lilv (Windows) open no LV2 plug-in, so LV2's checks are
// never reached there; the check table is the same on every platform.
#include "validate/validate.h"

namespace plughost::validate {

namespace {

[[noreturn]] void noLv2(CheckRun& run) { run.notApplicable("this plughost opens no LV2 plug-ins"); }

}  // namespace

void checkLv2EntryPoint(CheckRun& run) { noLv2(run); }
void checkLv2Features(CheckRun& run) { noLv2(run); }
void checkLv2ExtensionData(CheckRun& run) { noLv2(run); }
void checkLv2Latency(CheckRun& run) { noLv2(run); }
void checkLv2ControlValues(CheckRun& run) { noLv2(run); }

}  // namespace plughost::validate
