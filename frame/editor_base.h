// The interface through which an effect drives its graphical editor.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/vst2.h"

class EffectBase;

// Do-nothing defaults; a graphical editor overrides what it needs. Creating an
// editor attaches it to its effect, which owns and deletes it.
class EditorBase {
public:
    explicit EditorBase(EffectBase* effect);
    virtual ~EditorBase() = default;

    EditorBase(const EditorBase&) = delete;
    EditorBase& operator=(const EditorBase&) = delete;

    virtual int32_t getRect(ERect** rect);
    virtual int32_t open(void* parentWindow);
    virtual void close() {}
    virtual void idle();
    virtual void update() {}
    // Any thread: the next idle calls update.
    virtual void postUpdate() { updatePending.store(1); }
    virtual int32_t keyDown(VstKeyCode& /*key*/) { return -1; }
    virtual int32_t keyUp(VstKeyCode& /*key*/) { return -1; }
    virtual int32_t setKnobMode(int32_t /*mode*/) { return 0; }
    virtual bool wheel(float /*distance*/) { return false; }

protected:
    EffectBase* effect;
    void* parentWindow = nullptr;
    std::atomic<int32_t> updatePending{0};
};
