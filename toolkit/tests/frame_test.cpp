// The frame: press routing, the modal view, keys, idle redrawing only dirty
// views and only after the first paint, the window going away, the view
// list and the window kind's name.
#include <gtest/gtest.h>

#include <string>

#include "frame/effect_base.h"
#include "toolkit/drawing_context.h"
#include "toolkit/tests/test_editor.h"
#include "toolkit/tests/toolkit_fixture.h"

namespace {

// Records presses and draws; fills its rectangle with its own colour.
class ProbeView : public View {
public:
    // A null pressLog means presses are not recorded.
    ProbeView(const Rect& area, Colour ink, std::vector<ProbeView*>* pressLog = nullptr)
        : View(area), colour(ink), log(pressLog) {}
    // Counts every draw, so tests can tell which views idle or a paint redrew.
    void draw(DrawingContext* context) override {
        ++draws;
        context->setFillColour(colour);
        context->fillRect(size.offset(-1, -1));
        View::draw(context);
    }
    void mouseDown(DrawingContext*, Point) override {
        if (log != nullptr) log->push_back(this);
    }
    // Answers 7 only for handledKey and -1 otherwise. The default 255 matches no key the tests
    // send.
    int32_t keyDown(VstKeyCode& key) override { return key.virt == handledKey ? 7 : -1; }

    Colour colour;
    std::vector<ProbeView*>* log;
    int draws = 0;
    uint8_t handledKey = 255;
};

// The two views overlap on 40 to 60 in each axis. Upper is added last, so it comes first for
// presses.
struct Routing : OpenEditor {
    std::vector<ProbeView*> presses;
    ProbeView* lower = new ProbeView(Rect(10, 10, 60, 60), namedColours::red, &presses);
    ProbeView* upper = new ProbeView(Rect(40, 40, 90, 90), namedColours::blue, &presses);
    Routing() {
        frame().addView(lower);
        frame().addView(upper);
    }
};

TEST(EditorFrame, PressGoesToTheLastAddedEnabledViewContainingThePoint) {
    struct Case {
        Point where;
        bool upperEnabled;
        const char* expected;  // "lower", "upper" or "none"
    };
    const Case cases[] = {
        {{50, 50}, true, "upper"}, {{50, 50}, false, "lower"}, {{20, 20}, true, "lower"},
        {{90, 90}, true, "upper"}, {{60, 60}, false, "lower"}, {{95, 95}, true, "none"},
    };
    for (const Case& c : cases) {
        Routing fixture;
        fixture.upper->setMouseEnabled(c.upperEnabled);
        fixture.press(c.where);
        std::string got = fixture.presses.empty()                    ? "none"
                          : fixture.presses.front() == fixture.upper ? "upper"
                                                                     : "lower";
        EXPECT_EQ(got, c.expected) << c.where.x << "," << c.where.y;
        // At most one view takes a press even where two overlap.
        EXPECT_LE(fixture.presses.size(), 1u);
    }
}

TEST(EditorFrame, ModalViewTakesEveryPressAndOnlyOneIsInstalled) {
    Routing fixture;
    std::vector<ProbeView*> modalPresses;
    ProbeView modal(Rect(0, 0, 20, 20), namedColours::green, &modalPresses);
    modal.retain();  // the test owns it
    // A second setModalView fails while one is installed, and passing null clears it.
    EXPECT_TRUE(fixture.frame().setModalView(&modal));
    ProbeView other(Rect(0, 0, 5, 5), namedColours::green);
    EXPECT_FALSE(fixture.frame().setModalView(&other));

    // With a modal view installed, a press outside it reaches no view at all.
    fixture.press({50, 50});  // on both list views, outside the modal one
    EXPECT_TRUE(fixture.presses.empty());
    EXPECT_TRUE(modalPresses.empty());
    fixture.press({10, 10});
    EXPECT_EQ(modalPresses.size(), 1u);
    EXPECT_TRUE(fixture.presses.empty());
    EXPECT_TRUE(fixture.frame().setModalView(nullptr));
}

TEST(EditorFrame, KeysGoFromTheLastViewAndUnhandledKeysAnswerMinusOne) {
    Routing fixture;
    fixture.lower->handledKey = VKEY_UP;
    VstKeyCode up{0, VKEY_UP, 0}, other{'a', 0, 0};
    // Upper answers -1, so the key passes on to lower, which returns 7. keyUp answers -1 here even
    // for the key lower handles.
    EXPECT_EQ(fixture.editor->keyDown(up), 7);
    EXPECT_EQ(fixture.editor->keyDown(other), -1);
    EXPECT_EQ(fixture.editor->keyUp(up), -1);
}

TEST(EditorFrame, IdleDrawsNothingBeforeTheFirstPaint) {
    OffscreenPlatform platform;
    RecordingEffect* effect = new RecordingEffect;
    RecordingEditor* editor = new RecordingEditor(effect);
    editor->open(fakeParent());
    auto* view = new ProbeView(Rect(0, 0, 10, 10), namedColours::red);
    editor->getFrame()->addView(view);
    view->setDirty(true);
    // Before any paint arrives, idle leaves even a dirty view undrawn.
    editor->idle();
    EXPECT_EQ(view->draws, 0);
    platform.lastWindow->queuePaint(Rect(0, 0, 200, 150));
    editor->idle();
    EXPECT_EQ(view->draws, 1);  // the paint; the view is clean afterwards
    EXPECT_FALSE(view->isDirty());
    delete effect;
}

TEST(EditorFrame, IdleRedrawsExactlyTheDirtyViews) {
    Routing fixture;
    int lowerBefore = fixture.lower->draws, upperBefore = fixture.upper->draws;
    fixture.editor->idle();
    EXPECT_EQ(fixture.lower->draws, lowerBefore);
    fixture.upper->setDirty(true);
    fixture.editor->idle();
    EXPECT_EQ(fixture.upper->draws, upperBefore + 1);
    EXPECT_EQ(fixture.lower->draws, lowerBefore);

    // invalidate marks every view touching the rectangle, edges included.
    fixture.frame().invalidate(Rect(60, 60, 70, 70));
    EXPECT_TRUE(fixture.lower->isDirty());
    EXPECT_TRUE(fixture.upper->isDirty());
}

TEST(EditorFrame, PaintRedrawsTheViewsTouchingTheUpdateRectangle) {
    Routing fixture;
    int lowerBefore = fixture.lower->draws, upperBefore = fixture.upper->draws;
    // The update rectangle overlaps upper (40 to 90) but not lower (10 to 60).
    fixture.window().queuePaint(Rect(80, 80, 100, 100));
    fixture.editor->idle();
    EXPECT_EQ(fixture.lower->draws, lowerBefore);
    EXPECT_EQ(fixture.upper->draws, upperBefore + 1);
}

TEST(EditorFrame, NothingIsDrawnOnceTheWindowIsGone) {
    Routing fixture;
    fixture.window().destroy();
    // Idle after destroy makes the frame invisible. After that, neither idle nor redrawAll draws
    // anything.
    fixture.editor->idle();
    EXPECT_FALSE(fixture.frame().isVisible());
    int draws = fixture.upper->draws;
    fixture.upper->setDirty(true);
    fixture.editor->idle();
    fixture.editor->redrawAll();
    EXPECT_EQ(fixture.upper->draws, draws);
}

// Ends the window on the third value a drag reports.
struct WindowEnder : ControlListener {
    // Must be set before a drag starts; the third report dereferences it.
    OffscreenWindow* window = nullptr;
    int calls = 0;
    void controlChanged(DrawingContext*, Control*) override {
        if (++calls == 3) window->destroy();
    }
};

TEST(EditorFrame, DragEndsWhenTheWindowGoesAwayMidDrag) {
    OpenEditor fixture;
    WindowEnder ender;
    ender.window = &fixture.window();
    auto* slider = new VerticalSlider(Rect(0, 0, 19, 100), &ender, 0, 0, 91, nullptr, nullptr, Point{}, kOriginBottom);
    fixture.frame().addView(slider);
    // The button is never released and the pointer keeps moving: only the
    // window's end can stop the loop.
    for (uint32_t t = 0; t < 400; t += 8)
        fixture.platform.pointerAt(fixture.platform.now + t, kPrimaryButton, {5, int32_t(10 + t / 8)});
    fixture.window().queuePress({5, 10});
    fixture.editor->idle();
    // Exactly 3 means the drag stopped at the report that destroyed the window.
    EXPECT_EQ(ender.calls, 3);
    fixture.editor->idle();  // the destroy reaches the frame
    EXPECT_FALSE(fixture.frame().isVisible());
}

TEST(EditorFrame, ViewListAnswersIndexesAndRemovesWithRelease) {
    Routing fixture;
    EXPECT_EQ(fixture.frame().getViewCount(), 2);
    EXPECT_EQ(fixture.frame().getView(-1), nullptr);
    // Indexes outside 0 to count - 1 answer null.
    EXPECT_EQ(fixture.frame().getView(2), nullptr);
    EXPECT_EQ(fixture.frame().getView(1), fixture.upper);
    // removeView with true releases the view. The extra retain keeps it alive with one reference
    // so the checks can read it before the final release.
    fixture.upper->retain();
    EXPECT_TRUE(fixture.frame().removeView(fixture.upper, true));
    EXPECT_FALSE(fixture.frame().isChild(fixture.upper));
    EXPECT_EQ(fixture.upper->getReferenceCount(), 1);
    EXPECT_EQ(fixture.upper->getParentFrame(), nullptr);
    fixture.upper->release();
}

TEST(EditorFrame, WindowKindIsNamedAfterTheModuleHandleAndSharedByFrames) {
    void* saved = moduleHandle;
    moduleHandle = reinterpret_cast<void*>(uintptr_t(0x1a2b));
    // The name is Plugin followed by the handle as 8 lowercase hex digits. The saved handle is
    // restored so other tests see the original.
    EXPECT_EQ(EditorFrame::windowClassName(), "Plugin00001a2b");
    moduleHandle = saved;

    OffscreenPlatform platform;
    int32_t before = EditorFrame::windowClassUsers();
    {
        EditorFrame first(Rect(0, 0, 10, 10), fakeParent(), nullptr);
        EditorFrame second(Rect(0, 0, 10, 10), fakeParent(), nullptr);
        EditorFrame windowless(Rect(0, 0, 10, 10), nullptr, nullptr);
        // Only frames given a parent window count as users. The windowless frame adds none, and
        // leaving the scope brings the count back.
        EXPECT_EQ(EditorFrame::windowClassUsers(), before + 2);
        EXPECT_EQ(windowless.getWindow(), nullptr);
    }
    EXPECT_EQ(EditorFrame::windowClassUsers(), before);
}

}  // namespace
