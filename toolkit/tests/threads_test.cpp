// Parameter changes from an automation thread while the UI thread idles and
// draws: the values, dirty flags, background origin and conversion the
// other thread writes are read safely (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "toolkit/tests/test_editor.h"

const TextVariant deliverableTextVariant = TextVariant::unpadded;

namespace {

void hertz(float value, char* text) { std::snprintf(text, 256, "%1.1f Hz", double(value * 30.0f)); }
void plain(float value, char* text) { std::snprintf(text, 256, "%.3f", double(value)); }

TEST(ToolkitThreads, AutomationWhileTheEditorIdles) {
    OpenEditor fixture;
    auto* slider =
        new BackdropSlider(Rect(10, 10, 90, 19), fixture.editor, 0, 10, 81, nullptr, nullptr, Point{}, kOriginLeft);
    auto* display = new ValueDisplay(Rect(10, 30, 90, 45));
    fixture.frame().addView(slider);
    fixture.frame().addView(display);

    std::atomic<bool> done{false};
    std::thread automation([&] {
        for (int i = 0; i < 20000; ++i) {
            float value = float(i % 100) / 100.0f;
            slider->setValue(value);
            slider->setBackgroundOrigin(Point{0, i % 4});
            slider->setDirty(true);
            display->setValue(value);
            display->setConversion(i % 2 == 0 ? hertz : plain);
            display->setDirty(true);
            fixture.editor->setParameter(0, value);
        }
        done = true;
    });
    int passes = 0;
    while (!done.load() || passes < 10) {
        fixture.editor->idle();
        ++passes;
    }
    automation.join();
    fixture.editor->idle();
    EXPECT_FALSE(slider->isDirty());
    EXPECT_FALSE(display->isDirty());
}

}  // namespace
