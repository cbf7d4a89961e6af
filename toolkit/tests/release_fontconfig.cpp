// Linked into the test programs of editors. Fontconfig keeps its configuration
// for the life of the process, and a plug-in must never end it for its host;
// a test program may, at exit, so the leak checker sees only what the editor
// itself leaves behind.
#include <fontconfig/fontconfig.h>

namespace {

struct ReleaseFontconfig {
    ~ReleaseFontconfig() { FcFini(); }
} releaseAtExit;

}  // namespace
