// The UNDULIX editor in a build that holds only its background bitmap: the
// controls whose bitmaps are missing are empty, and the editor still opens,
// draws, takes presses and closes.
#include <gtest/gtest.h>

#include "frame/effect_base.h"
#include "toolkit/bitmap.h"
#include "toolkit/platform/offscreen_platform.h"

namespace {

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

}  // namespace

TEST(UndulixEditorMissingArt, OpensWithEmptyControls) {
    OffscreenPlatform platform;
    EffectBase* effect = createDeliverableEffect(hostCallback);
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getRecord();
    auto dispatch = [record](VstInt32 opcode, void* ptr = nullptr) {
        return record->dispatcher(record, opcode, 0, 0, ptr, 0.0f);
    };
    ASSERT_EQ(dispatch(effEditOpen, &platform), 1);
    OffscreenWindow* window = platform.lastWindow;
    ASSERT_NE(window, nullptr);
    window->queuePaint(Rect(0, 0, 300, 262));
    dispatch(effEditIdle);

    // Presses inside where the buttons would be, and on the about spot.
    const Point presses[] = {{114, 71}, {143, 168}, {277, 22}, {140, 225}, {51, 236}, {205, 245}};
    for (const Point where : presses) {
        platform.pointerAt(platform.now, kPrimaryButton, where);
        platform.pointerAt(platform.now + 10, 0, where);
        window->queuePress(where);
        dispatch(effEditIdle);
        platform.now += 50;
    }
    EXPECT_EQ(record->getParameter(record, 1), 0.0f);
    EXPECT_EQ(record->getParameter(record, 2), 0.0f);
    EXPECT_EQ(record->getParameter(record, 3), 0.0f);
    EXPECT_EQ(record->getParameter(record, 7), 0.0f);

    // Where the buttons would be, the panel shows through.
    Bitmap* background = new Bitmap(128);
    for (const Point where : presses)
        EXPECT_EQ(window->surface().at(where.x, where.y), background->getHandle()->at(where.x, where.y))
            << where.x << "," << where.y;
    background->release();
    dispatch(effEditClose);
    dispatch(effClose);
}
