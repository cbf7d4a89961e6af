// The editor base for bitmap editors: the editor's rectangle, its frame
// while open, keys and wheel to the frame, the idle pass that redraws dirty
// views, and the paced idle the mouse-tracking loops use.
#pragma once

#include <atomic>
#include <cstdint>

#include "frame/editor_base.h"
#include "frame/extended_effect.h"
#include "toolkit/editor_frame.h"

class GraphicEditor : public EditorBase {
public:
    explicit GraphicEditor(ExtendedEffect* effect);
    ~GraphicEditor() override;

    // UI thread unless said otherwise.
    int32_t getRect(ERect** rect) override;
    int32_t open(void* parentWindow) override;
    void idle() override;
    int32_t keyDown(VstKeyCode& key) override;
    int32_t keyUp(VstKeyCode& key) override;
    int32_t setKnobMode(int32_t mode) override;
    bool wheel(float distance) override;
    uintptr_t nativeWindow() const override;
    // Any thread: the effect changed a parameter; derived editors move their
    // controls here (store values and dirty flags only).
    virtual void setParameter(int32_t index, float value);
    virtual void redrawAll();
    // Called from inside tracking loops: sleeps 4 ms between polls and runs
    // a full pass (redraw, one paint, the host's idle) about every 50 ms.
    virtual void serviceIdle();

    ExtendedEffect* getEffect() const { return extendedEffect; }
    EditorFrame* getFrame() const { return frame; }

protected:
    ExtendedEffect* extendedEffect;
    ERect rect{0, 0, 0, 0};
    EditorFrame* frame = nullptr;
    uint32_t nextIdleTicks;
    bool inServiceIdle = false;
};

// The last mode received with effSetEditKnobMode; no control reads it.
extern std::atomic<int32_t> knobMode;
