// A virtual X display (Xvfb) for commands and checks that open editors
// where no display is set; it ends with its owner, or with this process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace plughost {

class VirtualDisplay {
public:
    // `options` go to Xvfb after plughost's own (an extension left out, say).
    explicit VirtualDisplay(const std::vector<std::string>& options = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N", or "" when Xvfb could not be started.
    const std::string& display() const { return name; }

private:
    pid_t server = -1;
    std::string name;
};

}  // namespace plughost
