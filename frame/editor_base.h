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

    // User-interface thread, through the dispatcher.
    virtual int32_t getRect(ERect** rect);
    // User-interface thread, through the dispatcher.
    virtual int32_t open(void* parentWindow);
    // User-interface thread, through the dispatcher.
    virtual void close() {}
    // User-interface thread, through the dispatcher or the host's idle.
    virtual void idle();
    // User-interface thread, from idle after postUpdate.
    virtual void update() {}
    // User-interface thread, through the dispatcher.
    virtual int32_t keyDown(VstKeyCode& /*key*/) { return -1; }
    // User-interface thread, through the dispatcher.
    virtual int32_t keyUp(VstKeyCode& /*key*/) { return -1; }
    // User-interface thread, through the dispatcher.
    virtual int32_t setKnobMode(int32_t /*mode*/) { return 0; }
    // User-interface thread.
    virtual bool wheel(float /*distance*/) { return false; }
    // User-interface thread: the window system's id of the editor's own
    // window while it is open (an X window), for hosts that embed it by id.
    virtual uintptr_t nativeWindow() const { return 0; }

    // Any thread: the next idle calls update.
    void postUpdate() { updatePending.store(1); }

protected:
    EffectBase* effect;
    void* parentWindow = nullptr;
    std::atomic<int32_t> updatePending{0};
};
