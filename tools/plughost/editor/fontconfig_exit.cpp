// Editors of hosted plug-ins load fonts through fontconfig, which keeps its
// configuration for the life of the process. A plug-in must never end it
// for its host; the host may, once it has unloaded every plug-in, so leak
// checks of a hosted plug-in see only the plug-in's own memory.
#include <fontconfig/fontconfig.h>

namespace {

struct EndFontconfigAtExit {
    ~EndFontconfigAtExit() { FcFini(); }
} endAtExit;

}  // namespace
