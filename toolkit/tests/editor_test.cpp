// The editor base: its rectangle, update on idle, the paced idle of the
// tracking loops, knob mode, and editors that are never opened.
#include <gtest/gtest.h>

#include "toolkit/tests/test_editor.h"

const TextVariant deliverableTextVariant = TextVariant::unpadded;

namespace {

TEST(GraphicEditor, AttachesToTheEffectAndAnswersItsRectangle) {
    OffscreenPlatform platform;
    RecordingEffect* effect = new RecordingEffect;
    RecordingEditor* editor = new RecordingEditor(effect);
    EXPECT_NE(effect->getRecord()->flags & effFlagsHasEditor, 0);
    ERect* first = nullptr;
    ERect* second = nullptr;
    EXPECT_EQ(editor->getRect(&first), 1);
    editor->open(fakeParent());
    EXPECT_EQ(editor->getRect(&second), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->right, 200);
    delete effect;  // deletes the open editor and its frame
}

TEST(GraphicEditor, IdleRunsAPendingUpdateOnce) {
    OffscreenPlatform platform;
    RecordingEffect* effect = new RecordingEffect;
    RecordingEditor* editor = new RecordingEditor(effect);
    editor->setParameter(9, 0.5f);  // any index only marks an update
    editor->idle();
    editor->idle();
    EXPECT_EQ(editor->updates, 1);
    delete effect;
}

TEST(GraphicEditor, ServiceIdleRunsAFullPassAboutEveryFiftyMilliseconds) {
    OpenEditor fixture;
    int idles = hostIdleCalls, sleeps = fixture.platform.sleeps;
    uint32_t start = fixture.platform.now;
    fixture.editor->serviceIdle();  // due since construction
    EXPECT_EQ(hostIdleCalls, idles + 1);
    EXPECT_EQ(fixture.platform.sleeps, sleeps);

    fixture.platform.now = start + 30;  // within 40 ms: sleep 4 ms and return
    fixture.editor->serviceIdle();
    EXPECT_EQ(hostIdleCalls, idles + 1);
    EXPECT_EQ(fixture.platform.sleeps, sleeps + 1);
    EXPECT_EQ(fixture.platform.now, start + 34);

    fixture.platform.now = start + 47;  // 4 ms later it is 50 before the next: full pass
    fixture.editor->serviceIdle();
    EXPECT_EQ(hostIdleCalls, idles + 2);
}

// Paints waiting during a drag are drawn by the tracking loop's idle.
TEST(GraphicEditor, ServiceIdleDrawsWaitingPaints) {
    OpenEditor fixture;
    auto* view = new View(Rect(0, 0, 10, 10));
    fixture.frame().addView(view);
    fixture.window().queuePaint(Rect(0, 0, 5, 5));
    fixture.window().queuePaint(Rect(0, 0, 5, 5));
    fixture.platform.now += 1000;
    int presents = fixture.window().presents;
    fixture.editor->serviceIdle();
    EXPECT_EQ(fixture.window().presents, presents + 2);
    EXPECT_FALSE(fixture.frame().dispatchOnePaint());
}

TEST(GraphicEditor, KnobModeWheelAndKeysWithoutAFrame) {
    OffscreenPlatform platform;
    RecordingEffect* effect = new RecordingEffect;
    RecordingEditor* editor = new RecordingEditor(effect);
    EXPECT_EQ(editor->setKnobMode(2), 1);
    EXPECT_EQ(knobMode.load(), 2);
    VstKeyCode key{0, VKEY_UP, 0};
    EXPECT_EQ(editor->keyDown(key), -1);
    EXPECT_EQ(editor->keyUp(key), -1);
    EXPECT_FALSE(editor->wheel(1.0f));
    editor->idle();
    editor->redrawAll();
    editor->serviceIdle();
    delete effect;
}

TEST(GraphicEditor, OpenWithoutParentMakesNoWindowAndIdlesSafely) {
    OffscreenPlatform platform;
    RecordingEffect* effect = new RecordingEffect;
    RecordingEditor* editor = new RecordingEditor(effect);
    editor->open(nullptr);
    EXPECT_EQ(platform.windowsMade, 0);
    editor->idle();
    editor->getFrame()->setDirty(true);
    editor->idle();
    editor->close();
    editor->close();
    delete effect;
}

}  // namespace
