// An LV2 plug-in's X11 user interface in a window plughost gives it: the UI
// library loaded, instantiated into the parent window, told port values and
// idled. It reaches the plug-in only through what it writes to ports.
#pragma once

#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plughost::lv2 {

class UiHost {
public:
    // What the UI does to the plug-in's ports.
    struct Ports {
        std::function<void(uint32_t port, float value)> write;
        std::function<void(uint32_t port, bool begin)> touch;
    };

    // The plug-in's X11 UI whose required features plughost offers, "" when
    // it has none.
    static std::string usableUi(LilvWorld* world, const LilvPlugin* plugin);

    // Opens that UI in `parent` (an X11 window). Throws Failure when it
    // cannot load or refuses to start.
    UiHost(LilvWorld* world, const LilvPlugin* plugin, uintptr_t parent, LV2_URID_Map* map, LV2_URID_Unmap* unmap,
           Ports ports);
    ~UiHost();
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    void portEvent(uint32_t port, float value);
    // Runs the UI's idle; false once it asks to be closed.
    bool idle();
    // The size it asked for, or its window's; 0 when unknown.
    int width() const { return uiWidth; }
    int height() const { return uiHeight; }

private:
    struct State;
    std::unique_ptr<State> state;
    int uiWidth = 0, uiHeight = 0;
};

}  // namespace plughost::lv2
