// X errors as one line each. Xlib's own handler prints an error to stderr
// and ends the process; plughost keeps the first one and says what it was.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace plughost {

// Installs plughost's handler for as long as it lives, then puts back the
// one before. Errors are kept apart by connection: plughost's own, and any
// other (a plug-in's editor opens its own).
class XErrorTrap {
public:
    // Made before anything that may raise an error, and dropped after it:
    // a plug-in closed as a check ends may still raise one.
    explicit XErrorTrap(Display* own = nullptr);
    // The connection that is plughost's own, once open.
    void setOwn(Display* own);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // The first error on plughost's connection since the last call, in one
    // line ("BadMatch (invalid parameter attributes) from X_GetImage"), or
    // "". Call after XSync, so that the requests have been answered.
    std::string takeOwn();
    // The same for errors on any other connection.
    std::string takeOthers();
};

}  // namespace plughost
