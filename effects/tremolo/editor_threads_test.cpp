// The UNDULIX editor drawing on the user-interface thread while a host
// automates every parameter from another thread (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame/effect_base.h"
#include "toolkit/platform/offscreen_platform.h"

namespace {

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

}  // namespace

TEST(UndulixEditorThreads, AutomationWhileTheEditorOpensDrawsAndCloses) {
    OffscreenPlatform platform;
    EffectBase* effect = createDeliverableEffect(hostCallback);
    ASSERT_NE(effect, nullptr);
    AEffect* record = effect->getRecord();
    auto dispatch = [record](VstInt32 opcode, void* ptr = nullptr) {
        return record->dispatcher(record, opcode, 0, 0, ptr, 0.0f);
    };

    std::atomic<bool> stop{false};
    std::thread automation([&] {
        // Every parameter and one index past them, over the whole range.
        for (int i = 0; !stop.load(); ++i) record->setParameter(record, i % 10, static_cast<float>(i % 101) / 100.0f);
    });
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(dispatch(effEditOpen, &platform), 1);
        OffscreenWindow* window = platform.lastWindow;
        ASSERT_NE(window, nullptr);
        window->queuePaint(Rect(0, 0, 300, 262));
        for (int pass = 0; pass < 20; ++pass) {
            if (pass % 5 == 0) {
                // A press on a waveform button, a switch or the about panel.
                const Point targets[] = {{114, 93}, {143, 168}, {51, 236}, {277, 22}};
                const Point where = targets[(round + pass / 5) % 4];
                platform.pointerAt(platform.now, kPrimaryButton, where);
                platform.pointerAt(platform.now + 10, 0, where);
                window->queuePress(where);
            }
            dispatch(effEditIdle);
            platform.now += 20;
        }
        dispatch(effEditClose);
    }
    stop.store(true);
    automation.join();
    dispatch(effClose);
}
