/*
 * Finds an LV2 plug-in's X11 user interface whose required features all lie in a fixed list, loads
 * its library with dlopen, picks the descriptor whose URI matches and instantiates it inside a
 * parent window. The UI reaches back only through callbacks: float port writes and touches go to
 * the Ports functions, and resize requests land in uiWidth and uiHeight. Those callbacks hold raw
 * pointers to the UiHost or its heap-held State, and with copying deleted the host can be neither
 * copied nor moved. After construction, portEvent feeds values in and idle is polled until it
 * returns false.
 */
#include "formats/lv2/lv2_ui_host.h"

#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <vector>

#include "cli/errors.h"
#include "cli/text.h"
#include "formats/lv2/lv2_description.h"

// Xlib's macros after our own headers.
#include <X11/Xlib.h>

namespace plughost::lv2 {

namespace {

// The feature URIs a UI may require and still be accepted; only the first six are handed to the UI
// at instantiate, and the last two are accepted without data.
const char* const kUiFeatures[] = {LV2_UI__parent, LV2_UI__resize,  LV2_UI__touch,        LV2_UI__idleInterface,
                                   LV2_URID__map,  LV2_URID__unmap, LV2_UI__noUserResize, LV2_UI__fixedSize};

struct ChosenUi {
    const LilvUI* ui = nullptr;
    std::string problem;
};

// Walks the UIs in lilv's order and returns the first X11 one whose every required feature is in
// kUiFeatures; otherwise ui stays null and problem names the first missing feature of the first
// rejected X11 UI, or stays empty when there is no X11 UI.
ChosenUi chooseUi(LilvWorld* world, const LilvPlugin* plugin, LilvUIs* uis) {
    Node x11(lilv_new_uri(world, LV2_UI__X11UI)), required(lilv_new_uri(world, LV2_CORE__requiredFeature));
    ChosenUi chosen;
    LILV_FOREACH(uis, i, uis) {
        const LilvUI* ui = lilv_uis_get(uis, i);
        if (!lilv_ui_is_a(ui, x11)) continue;
        loadResourceOnce(world, lilv_ui_get_uri(ui));
        std::string missing;
        // The node collection returned here is owned by this loop and freed once every feature has
        // been checked.
        LilvNodes* features = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), required, nullptr);
        LILV_FOREACH(nodes, f, features) {
            const std::string feature = nodeText(lilv_nodes_get(features, f));
            bool offered = false;
            for (const char* uri : kUiFeatures) offered = offered || feature == uri;
            // Only the first feature not offered is kept for the message.
            if (!offered && missing.empty()) missing = feature;
        }
        lilv_nodes_free(features);
        if (missing.empty()) return {ui, ""};
        if (chosen.problem.empty())
            chosen.problem = "its X11 UI requires the feature " + missing + ", which plughost does not offer";
    }
    (void)plugin;
    return chosen;
}

// X errors of the UI's window while plughost looks at it are not fatal.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

// features owns the LV2_Feature records and featureList points into it, ending with nullptr;
// resize and touch are the data those records point at, so all must keep their addresses inside
// this heap object.
struct UiHost::State {
    Ports ports;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> featureList;
    UiHost* owner = nullptr;
};

// Returns the chosen UI's URI, or "" when the plug-in has no UIs or none passes chooseUi; the URI
// is copied out before lilv_uis_free because chosen.ui points into the collection.
std::string UiHost::usableUi(LilvWorld* world, const LilvPlugin* plugin) {
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    if (uis == nullptr) return "";
    const ChosenUi chosen = chooseUi(world, plugin, uis);
    const std::string uri = chosen.ui != nullptr ? nodeText(lilv_ui_get_uri(chosen.ui)) : "";
    lilv_uis_free(uis);
    return uri;
}

// Every failure throws Failure, closing the library first when it was already opened.
UiHost::UiHost(LilvWorld* world, const LilvPlugin* plugin, uintptr_t parent, LV2_URID_Map* map, LV2_URID_Unmap* unmap,
               Ports ports)
    : state(std::make_unique<State>()) {
    state->ports = std::move(ports);
    state->owner = this;
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    if (uis == nullptr) throw Failure("the LV2 plug-in has no user interface");
    const ChosenUi chosen = chooseUi(world, plugin, uis);
    if (chosen.ui == nullptr) {
        lilv_uis_free(uis);
        throw Failure(chosen.problem.empty() ? "the LV2 plug-in has no X11 user interface" : chosen.problem);
    }
    // Text is taken out of the UI before lilv_uis_free releases the LilvUI it comes from.
    const std::string uri = nodeText(lilv_ui_get_uri(chosen.ui));
    const std::string binary = filePath(lilv_ui_get_binary_uri(chosen.ui));
    const std::string bundle = filePath(lilv_ui_get_bundle_uri(chosen.ui));
    lilv_uis_free(uis);

    // RTLD_NOW makes unresolved symbols fail here rather than in a later call; RTLD_LOCAL keeps
    // the UI's symbols out of the global namespace.
    state->library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (state->library == nullptr) throw Failure("cannot load the LV2 UI " + inQuotes(binary));
    using DescriptorFunction = const LV2UI_Descriptor* (*)(uint32_t);
    const auto descriptorOf = reinterpret_cast<DescriptorFunction>(dlsym(state->library, "lv2ui_descriptor"));
    // Descriptors are asked for by index until the library returns null or the URI matches,
    // stopping after 1000 indexes; a library without lv2ui_descriptor leaves descriptor null.
    for (uint32_t index = 0; descriptorOf != nullptr && index < 1000; ++index) {
        const LV2UI_Descriptor* descriptor = descriptorOf(index);
        if (descriptor == nullptr) break;
        if (descriptor->URI != nullptr && uri == descriptor->URI) state->descriptor = descriptor;
        if (state->descriptor != nullptr) break;
    }
    if (state->descriptor == nullptr || state->descriptor->instantiate == nullptr) {
        dlclose(state->library);
        throw Failure("the LV2 UI library " + inQuotes(binary) + " has no descriptor for " + uri);
    }

    state->resize.handle = this;
    // A size outside 1..8192 in either direction is dropped whole, e.g. 9000x600 changes nothing;
    // the request always reports success.
    state->resize.ui_resize = [](LV2UI_Feature_Handle handle, int width, int height) {
        auto* host = static_cast<UiHost*>(handle);
        if (width > 0 && height > 0 && width <= 8192 && height <= 8192) {
            host->uiWidth = width;
            host->uiHeight = height;
        }
        return 0;
    };
    state->touch.handle = state.get();
    state->touch.touch = [](LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
        auto* own = static_cast<State*>(handle);
        if (own->ports.touch) own->ports.touch(port, grabbed);
    };
    // The parent window's id travels as the feature's pointer; the idle-interface feature carries
    // no data and only announces support.
    state->features = {{LV2_UI__parent, reinterpret_cast<void*>(parent)},
                       {LV2_UI__resize, &state->resize},
                       {LV2_UI__touch, &state->touch},
                       {LV2_UI__idleInterface, nullptr},
                       {LV2_URID__map, map},
                       {LV2_URID__unmap, unmap}};
    // Built only after features is complete, since growing features afterwards could move the
    // records these pointers address.
    for (const auto& feature : state->features) state->featureList.push_back(&feature);
    state->featureList.push_back(nullptr);
    const std::string pluginUri = nodeText(lilv_plugin_get_uri(plugin));
    state->handle = state->descriptor->instantiate(
        state->descriptor, pluginUri.c_str(), bundle.c_str(),
        [](LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
            auto* own = static_cast<State*>(controller);
            if (format != 0 || size != sizeof(float) || buffer == nullptr || !own->ports.write) return;
            float value = 0.0f;
            std::memcpy(&value, buffer, sizeof value);
            own->ports.write(port, value);
        },
        state.get(), &state->widget, state->featureList.data());
    if (state->handle == nullptr) {
        dlclose(state->library);
        throw Failure("the LV2 UI " + uri + " refused to start");
    }
    // idle stays null when the UI has no extension_data or does not know the idle interface;
    // idle() then always returns true.
    if (state->descriptor->extension_data != nullptr)
        state->idle =
            static_cast<const LV2UI_Idle_Interface*>(state->descriptor->extension_data(LV2_UI__idleInterface));
    // Without a size asked for, the size its window has.
    if (uiWidth == 0 && state->widget != nullptr) {
        // A separate display connection is opened only to ask the size; the swapped error handler
        // keeps a widget that is no valid window from reaching Xlib's default handler, and XSync
        // collects pending errors before the old handler is restored.
        if (Display* display = XOpenDisplay(nullptr)) {
            const auto previous = XSetErrorHandler(&ignoreXError);
            Window root = 0;
            int x = 0, y = 0;
            unsigned width = 0, height = 0, border = 0, depth = 0;
            if (XGetGeometry(display, static_cast<Window>(reinterpret_cast<uintptr_t>(state->widget)), &root, &x, &y,
                             &width, &height, &border, &depth) != 0) {
                uiWidth = static_cast<int>(width);
                uiHeight = static_cast<int>(height);
            }
            XSync(display, False);
            XSetErrorHandler(previous);
            XCloseDisplay(display);
        }
    }
}

// cleanup runs only when the descriptor provides it and instantiate returned a handle.
UiHost::~UiHost() {
    if (state->handle != nullptr && state->descriptor->cleanup != nullptr) state->descriptor->cleanup(state->handle);
    // UI libraries may leave threads or handlers behind: they stay loaded.
}

// Values reach the UI as format 0 with a four-byte float buffer, the same form accepted from its
// writes.
void UiHost::portEvent(uint32_t port, float value) {
    if (state->descriptor->port_event != nullptr)
        state->descriptor->port_event(state->handle, port, sizeof value, 0, &value);
}

// true without an idle interface; a nonzero result from the UI's idle means it asked to be closed.
bool UiHost::idle() { return state->idle == nullptr || state->idle->idle(state->handle) == 0; }

}  // namespace plughost::lv2
