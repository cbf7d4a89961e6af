// The editor opcodes through the binary interface, on the probe plug-in,
// without a display: what a host may do before, around or instead of
// opening the editor.
#include <gtest/gtest.h>

#include "tests/support/deliverable_fixture.h"

namespace {

using plugtest::Effect;

class ProbeEditorPlugin : public plugtest::DeliverableTest {
protected:
    ProbeEditorPlugin() : DeliverableTest("Toolkit Probe") {}
};

TEST_F(ProbeEditorPlugin, AnnouncesAnEditorAndAnswersItsRectangleBeforeAndAfterOpen) {
    Effect effect(library, host);
    ASSERT_TRUE(effect);
    EXPECT_NE(effect->flags & effFlagsHasEditor, 0);
    ERect* before = nullptr;
    EXPECT_EQ(effect.dispatch(effEditGetRect, 0, 0, &before), 1);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->top, 0);
    EXPECT_EQ(before->left, 0);
    EXPECT_EQ(before->bottom, 100);
    EXPECT_EQ(before->right, 200);
    effect.dispatch(effEditOpen);  // no parent window: no window, no crash
    ERect* after = nullptr;
    EXPECT_EQ(effect.dispatch(effEditGetRect, 0, 0, &after), 1);
    EXPECT_EQ(after, before);
    EXPECT_EQ(effect.dispatch(effEditGetRect, 0, 0, nullptr), 0);
    effect.dispatch(effEditClose);
}

TEST_F(ProbeEditorPlugin, ToleratesIdleCloseAndKeysInAnyOrder) {
    Effect effect(library, host);
    effect.dispatch(effEditIdle);
    effect.dispatch(effEditClose);
    effect.dispatch(effEditOpen);
    effect.setParameter(0, 0.75f);  // reaches the open, windowless editor
    effect.dispatch(effEditIdle);
    // Keys reach the views: the slider takes the up arrow and moves.
    EXPECT_EQ(effect.dispatch(effEditKeyDown, 0, VKEY_UP, nullptr, 0.0f), 1);
    EXPECT_FLOAT_EQ(effect.getParameter(0), 0.85f);
    EXPECT_EQ(host.countCalls(audioMasterAutomate), 1);
    EXPECT_EQ(effect.dispatch(effEditKeyDown, 'a', 0, nullptr, 0.0f), -1);
    EXPECT_EQ(effect.dispatch(effSetEditKnobMode, 0, 2), 1);
    effect.dispatch(effEditClose);
    effect.dispatch(effEditClose);
    EXPECT_EQ(effect.dispatch(effEditKeyDown, 0, VKEY_UP, nullptr, 0.0f), -1);
    effect.dispatch(effEditIdle);
}

TEST_F(ProbeEditorPlugin, ClosingTheEffectWithTheEditorOpenFreesIt) {
    Effect effect(library, host);
    effect.dispatch(effEditOpen);
    effect.close();  // leak checks in the sanitizer builds see what is left
}

}  // namespace
