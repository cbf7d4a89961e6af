// UNDULIX's editor as an LV2 UI, found through lilv's description of the
// bundle and loaded as a host loads it, in a real X11 window on an Xvfb server
// of the test's own: the same picture as the VST 2 editor for the same
// values, presses written to the right ports, and opened and closed as hosts
// do.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/plugtest.h"

// Xlib's macros last, so they cannot clash with the test framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include "tests/support/editor_display.h"

namespace {

constexpr int kWidth = 300, kHeight = 262;
constexpr const char* kPluginUri = "urn:ketterhollow:lv2:undulix";

// The UI library and descriptor as lilv describes them.
struct UiLibrary {
    UiLibrary() {
        LilvWorld* world = lilv_world_new();
        LilvNode* path = lilv_new_string(world, SUITE_LV2_DIR);
        lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
        lilv_node_free(path);
        lilv_world_load_all(world);
        LilvNode* uri = lilv_new_uri(world, kPluginUri);
        LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        if (plugin != nullptr) {
            LilvUIs* uis = lilv_plugin_get_uis(plugin);
            LILV_FOREACH(uis, i, uis) {
                const LilvUI* ui = lilv_uis_get(uis, i);
                if (!lilv_ui_is_a(ui, x11)) continue;
                uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
                char* file = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
                binary = file;
                lilv_free(file);
            }
            lilv_uis_free(uis);
        }
        lilv_node_free(x11);
        lilv_node_free(uri);
        lilv_world_free(world);
        if (binary.empty()) return;
        handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(handle, "lv2ui_descriptor"));
        for (uint32_t i = 0; entry != nullptr && entry(i) != nullptr; ++i)
            if (uiUri == entry(i)->URI) descriptor = entry(i);
    }
    ~UiLibrary() {
        if (handle != nullptr) dlclose(handle);
    }
    std::string uiUri, binary;
    void* handle = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
};

// One UI as a host holds it: its features, what it wrote and asked for.
struct HostedUi {
    struct Write {
        uint32_t port;
        float figure;
    };

    HostedUi(const LV2UI_Descriptor* descriptor, Window parent) : descriptor(descriptor) {
        resize = {this, [](LV2UI_Feature_Handle self, int width, int height) {
                      static_cast<HostedUi*>(self)->size = {width, height};
                      return 0;
                  }};
        touch = {this, [](LV2UI_Feature_Handle self, uint32_t port, bool grabbed) {
                     static_cast<HostedUi*>(self)->touches.push_back({port, grabbed ? 1.0f : 0.0f});
                 }};
        const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
        const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
        const LV2_Feature touchFeature{LV2_UI__touch, &touch};
        const LV2_Feature* features[] = {&parentFeature, &resizeFeature, &touchFeature, nullptr};
        handle = descriptor->instantiate(
            descriptor, kPluginUri, SUITE_LV2_DIR "/undulix.lv2/",
            [](LV2UI_Controller self, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
                if (size == sizeof(float) && format == 0)
                    static_cast<HostedUi*>(self)->writes.push_back({port, *static_cast<const float*>(buffer)});
            },
            this, &widget, features);
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    }
    ~HostedUi() {
        if (handle != nullptr) descriptor->cleanup(handle);
    }
    void portEvent(uint32_t port, float figure) { descriptor->port_event(handle, port, sizeof figure, 0, &figure); }
    int idle() { return idleInterface->idle(handle); }

    const LV2UI_Descriptor* descriptor;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    LV2UI_Resize resize{};
    LV2UI_Touch touch{};
    std::pair<int, int> size{0, 0};
    std::vector<Write> writes, touches;
};

// Port indices of the bundle: the eight parameters from 4, then "enabled",
// the atom port and the eight values in use.
constexpr uint32_t kFirstParameter = 4;
constexpr uint32_t kFirstCurrentValue = 14;

class Lv2Ui : public testing::Test {
protected:
    void SetUp() override {
        if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason();
        ASSERT_EQ(server.failure(), "");
        ASSERT_NE(library.descriptor, nullptr) << "no X11 UI for " << kPluginUri << " in " << SUITE_LV2_DIR;
        display = server.connection();
    }

    Window parentAt(int x) {
        const Window window = server.openParent(kWidth, kHeight);
        XMoveWindow(display, window, x, 0);
        XSync(display, False);
        return window;
    }

    // Lets both sides handle what their connections received, as a host's
    // idle timer would; the pauses give the X server time to deliver.
    template <typename Idle>
    void settle(Idle idle, int passes = 12) {
        for (int i = 0; i < passes; ++i) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::vector<uint32_t> picture(Window window) {
        XSync(display, False);
        XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        std::vector<uint32_t> pixels;
        if (image == nullptr) return pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)));
        XDestroyImage(image);
        return pixels;
    }

    void press(Window parent, int x, int y, bool withControl, const std::function<void()>& idle) {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        moveTo(parent, x, y);
        if (withControl) XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        settle(idle, 10);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        if (withControl) XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
        settle(idle, 10);
    }

    // Held down at one point of the parent and let go at another, by a hand
    // on a connection of its own: the editor's tracking loop holds this thread
    // (inside the UI's idle) until the button is up.
    void drag(Window parent, int x0, int y0, int x1, int y1, const std::function<void()>& idle,
              const std::function<bool()>& done) {
        std::thread hand([=] {
            Display* connection = XOpenDisplay(nullptr);
            auto moveHand = [&](int x, int y) {
                int rootX = 0, rootY = 0;
                Window child;
                XTranslateCoordinates(connection, parent, DefaultRootWindow(connection), x, y, &rootX, &rootY, &child);
                XTestFakeMotionEvent(connection, -1, rootX, rootY, CurrentTime);
                XSync(connection, False);
            };
            moveHand(x0, y0);
            XTestFakeButtonEvent(connection, 1, True, CurrentTime);
            XSync(connection, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            moveHand(x1, y1);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            XTestFakeButtonEvent(connection, 1, False, CurrentTime);
            XSync(connection, False);
            XCloseDisplay(connection);
        });
        for (int pass = 0; pass < 500 && !done(); ++pass) {
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        hand.join();
    }

    void moveTo(Window parent, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display, parent, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        XSync(display, False);
    }

    plugtest::EditorDisplay server{plugtest::EditorDisplay::Server::own};
    Display* display = nullptr;
    UiLibrary library;
};

// The figures the ports carry for 0..1 values, as the bundle's Turtle
// declares them: FreqNote ×30, the six waves by number, switches 0/1, Depth
// ×100, Level in dB, Reset To as it is.
float figureOf(int parameter, float value) {
    switch (parameter) {
        case 0:
            return static_cast<float>(30.0 * value);
        case 1:
            return value < 0.167f  ? 0.0f
                   : value < 0.33f ? 1.0f
                   : value < 0.5f  ? 2.0f
                   : value < 0.67f ? 3.0f
                   : value < 0.83f ? 4.0f
                                   : 5.0f;
        case 2:
        case 3:
        case 7:
            return value >= 0.5f ? 1.0f : 0.0f;
        case 4:
            return static_cast<float>(100.0 * value);
        case 5:
            return value > 0.0f ? static_cast<float>(20.0 * std::log10(static_cast<double>(value))) : -96.0f;
        default:
            return value;
    }
}

TEST_F(Lv2Ui, ShowsTheVst2EditorsPictureForTheSameValues) {
    const Window vstParent = parentAt(0), lv2Parent = parentAt(kWidth + 20);
    plugtest::TestHost host;
    plugtest::Library vstLibrary("UNDULIX");
    plugtest::Effect effect(vstLibrary, host);
    ASSERT_TRUE(effect);
    ASSERT_EQ(effect.dispatch(effEditOpen, 0, 0, plugtest::EditorDisplay::handle(vstParent)), 1);
    HostedUi ui(library.descriptor, lv2Parent);
    ASSERT_NE(ui.handle, nullptr);
    ASSERT_NE(ui.widget, nullptr);
    EXPECT_EQ(ui.size, std::make_pair(kWidth, kHeight));

    // The UI's widget is its own window inside the host's.
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, reinterpret_cast<uintptr_t>(ui.widget), &root, &parent, &children, &count);
    if (children != nullptr) XFree(children);
    EXPECT_EQ(parent, lv2Parent);
    // Its size is fixed, and says so to hosts that read the hints.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(display, reinterpret_cast<uintptr_t>(ui.widget), &hints, &supplied), 0);
    EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(kWidth, kHeight));
    EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(kWidth, kHeight));

    auto idleBoth = [&] {
        effect.dispatch(effEditIdle);
        ui.idle();
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (int round = 0; round < 6; ++round) {
        // Values the host set, in round 0 the defaults; on odd rounds they
        // arrive on the output ports, as values a MIDI controller set.
        for (int p = 0; round > 0 && p < 8; ++p) {
            const float figure = figureOf(p, uniform(random));
            const uint32_t port = (round % 2 == 1 ? kFirstCurrentValue : kFirstParameter) + static_cast<uint32_t>(p);
            ui.portEvent(port, figure);
            // The VST 2 editor gets the value the figure stands for.
            float value = figure;
            if (p == 0) value = static_cast<float>(figure / 30.0);
            if (p == 1)
                value = figure == 0   ? 0.0f
                        : figure == 1 ? 0.25f
                        : figure == 2 ? 0.4f
                        : figure == 3 ? 0.6f
                        : figure == 4 ? 0.75f
                                      : 0.9f;
            if (p == 4) value = static_cast<float>(figure / 100.0);
            if (p == 5) value = figure <= -96.0f ? 0.0f : static_cast<float>(std::pow(10.0, figure / 20.0));
            effect.setParameter(p, value);
        }
        settle(idleBoth);
        const std::vector<uint32_t> expected = picture(vstParent), shown = picture(lv2Parent);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(kWidth * kHeight));
        ASSERT_TRUE(expected == shown) << "round " << round << ": the pictures differ";
    }
    effect.dispatch(effEditClose);
}

TEST_F(Lv2Ui, PressesWriteTheParametersPorts) {
    const Window parent = parentAt(0);
    HostedUi ui(library.descriptor, parent);
    ASSERT_NE(ui.handle, nullptr);
    settle([&] { ui.idle(); });

    struct Case {
        int x, y;
        bool withControl;
        uint32_t port;
        float figure;
    };
    const Case presses[] = {
        {114, 115, false, kFirstParameter + 1, 3.0f},  // the square waveform button: wave 3
        {205, 245, false, kFirstParameter + 7, 1.0f},  // auto-pan
        {143, 168, false, kFirstParameter + 3, 1.0f},  // Bar Reset
        {51, 236, false, kFirstParameter + 2, 1.0f},   // Frequency/Tempo
        {219, 100, true, kFirstParameter + 4, 50.0f},  // control-click on depth: 50 %
    };
    for (const Case& c : presses) {
        ui.writes.clear();
        press(parent, c.x, c.y, c.withControl, [&] { ui.idle(); });
        // A press may write more than one port (the tempo switch brings back
        // a rate): the last figure written to the control's own port counts.
        const HostedUi::Write* last = nullptr;
        for (const HostedUi::Write& write : ui.writes)
            if (write.port == c.port) last = &write;
        ASSERT_NE(last, nullptr) << "press at " << c.x << "," << c.y;
        EXPECT_EQ(last->figure, c.figure) << "press at " << c.x << "," << c.y;
    }
    // A slider's drag is one gesture: grabbed, then released.
    ui.touches.clear();
    ui.writes.clear();
    drag(
        parent, 219, 100, 219, 140, [&] { ui.idle(); }, [&] { return ui.touches.size() >= 2; });
    ASSERT_GE(ui.touches.size(), 2u);
    EXPECT_EQ(ui.touches.front().port, kFirstParameter + 4);
    EXPECT_EQ(ui.touches.front().figure, 1.0f);
    EXPECT_EQ(ui.touches.back().figure, 0.0f);
}

// Hosts open and close a UI again and again, two at once, and may destroy
// the parent before cleanup; none of it may crash or leave the other UI
// without its window.
TEST_F(Lv2Ui, OpensAndClosesAsHostsDo) {
    const Window first = parentAt(0);
    for (int i = 0; i < 20; ++i) {
        HostedUi ui(library.descriptor, first);
        ASSERT_NE(ui.handle, nullptr) << "opening " << i;
        for (uint32_t port = 0; port < 24; ++port) ui.portEvent(port, 0.5f);  // every port, some not controls
        ui.idle();
    }

    HostedUi kept(library.descriptor, first);
    const Window second = parentAt(kWidth + 20);
    {
        auto doomed = std::make_unique<HostedUi>(library.descriptor, second);
        ASSERT_NE(doomed->handle, nullptr);
        XDestroyWindow(display, second);
        XSync(display, False);
        settle([&] { doomed->idle(); });
        EXPECT_EQ(doomed->idle(), 1) << "a UI whose window is gone asks to be closed";
    }
    ASSERT_NE(kept.handle, nullptr);
    settle([&] { EXPECT_EQ(kept.idle(), 0); });
    XWindowAttributes attributes;
    EXPECT_NE(XGetWindowAttributes(display, reinterpret_cast<uintptr_t>(kept.widget), &attributes), 0);
}

}  // namespace
