// What the UNDULIX editor tests share: the effect made in the test program as
// its plug-in's main makes it, driven through its AEffect record, with its
// editor in a pretend host window on the off-screen platform.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "frame/effect_base.h"
#include "toolkit/bitmap.h"
#include "toolkit/platform/offscreen_platform.h"

namespace undulix_editor {

struct Automation {
    VstInt32 index;
    float value;
};

// What the plug-in told its host: parameter changes and edit brackets.
struct HostRecord {
    std::vector<Automation> automated;
    int beginEdits = 0;
    int endEdits = 0;
};
inline HostRecord* currentHost = nullptr;

inline VstIntPtr hostCallback(AEffect* /*effect*/, VstInt32 opcode, VstInt32 index, VstIntPtr /*value*/, void* /*ptr*/,
                              float opt) {
    if (opcode == audioMasterVersion) return 2400;
    if (currentHost == nullptr) return 0;
    if (opcode == audioMasterAutomate) currentHost->automated.push_back({index, opt});
    if (opcode == audioMasterBeginEdit) ++currentHost->beginEdits;
    if (opcode == audioMasterEndEdit) ++currentHost->endEdits;
    return 0;
}

// One bitmap of the plug-in, loaded as the editor loads it: the expected
// pixels come from the artwork itself.
class Artwork {
public:
    explicit Artwork(int32_t id) : bitmap(new Bitmap(id)) {}
    ~Artwork() { bitmap->release(); }
    Artwork(const Artwork&) = delete;
    Artwork& operator=(const Artwork&) = delete;

    Colour at(int32_t x, int32_t y) const { return Colour::fromPlatform(bitmap->getHandle()->at(x, y)); }
    uint32_t platformAt(int32_t x, int32_t y) const { return bitmap->getHandle()->at(x, y); }
    int32_t width() const { return bitmap->getWidth(); }
    int32_t height() const { return bitmap->getHeight(); }

private:
    Bitmap* bitmap;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        currentHost = &host;
        effect = createDeliverableEffect(hostCallback);
        ASSERT_NE(effect, nullptr);
        record = effect->getRecord();
    }
    void TearDown() override {
        if (record != nullptr) record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
        currentHost = nullptr;
    }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
        return record->dispatcher(record, opcode, index, value, ptr, 0.0f);
    }
    void setParameter(VstInt32 index, float value) { record->setParameter(record, index, value); }
    float getParameter(VstInt32 index) { return record->getParameter(record, index); }

    // Opens the editor in a pretend host window and lets the first paint
    // and an idle pass happen, as a host's window system would.
    void open() {
        ASSERT_EQ(dispatch(effEditOpen, 0, 0, hostWindow), 1);
        window = platform.lastWindow;
        ASSERT_NE(window, nullptr);
        window->queuePaint(Rect(0, 0, 300, 262));
        idle();
    }
    void close() {
        dispatch(effEditClose);
        window = nullptr;
    }
    void idle() { dispatch(effEditIdle); }

    // A click (released 10 ms later) at a window point, queued for the next idle.
    void queueClick(Point where) {
        platform.pointerAt(platform.now, kPrimaryButton, where);
        platform.pointerAt(platform.now + 10, 0, where);
        window->queuePress(where);
    }
    // A press (and release 30 ms later) at a window point, handled at the
    // next idle; `to` is where the pointer is dragged while held.
    void press(Point where, int32_t buttons = kPrimaryButton) { drag(where, where, buttons); }
    void drag(Point from, Point to, int32_t buttons = kPrimaryButton) {
        platform.pointerAt(platform.now, buttons, from);
        platform.pointerAt(platform.now + 10, buttons, to);
        platform.pointerAt(platform.now + 30, 0, to);
        window->queuePress(from);
        idle();
        idle();
    }

    OffscreenPlatform platform;
    HostRecord host;
    EffectBase* effect = nullptr;
    AEffect* record = nullptr;
    OffscreenWindow* window = nullptr;
    void* hostWindow = reinterpret_cast<void*>(0x5eed);
};

}  // namespace undulix_editor
