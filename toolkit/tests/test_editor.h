// An effect and an editor for the toolkit's in-process tests: the effect
// records what the editor asks of it, the editor records what its controls
// report, and windows are off-screen.
#pragma once

#include <utility>
#include <vector>

#include "frame/extended_effect.h"
#include "toolkit/controls.h"
#include "toolkit/graphic_editor.h"
#include "toolkit/platform/offscreen_platform.h"

// How often the effects below called the host's idle.
inline int hostIdleCalls = 0;

inline VstIntPtr countingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterIdle) ++hostIdleCalls;
    return 0;
}

class RecordingEffect : public ExtendedEffect {
public:
    RecordingEffect() : ExtendedEffect(countingHost, 1, 4) {}
    void process(float**, float**, VstInt32) override {}
    bool beginEdit(VstInt32 index) override {
        edits.push_back({'b', index});
        return true;
    }
    bool endEdit(VstInt32 index) override {
        edits.push_back({'e', index});
        return true;
    }

    std::vector<std::pair<char, int32_t>> edits;
};

class RecordingEditor : public GraphicEditor, public ControlListener {
public:
    explicit RecordingEditor(RecordingEffect* owner) : GraphicEditor(owner) { rect = {0, 0, 150, 200}; }
    ~RecordingEditor() override { close(); }

    int32_t open(void* parent) override {
        GraphicEditor::open(parent);
        frame = new EditorFrame(Rect(0, 0, 200, 150), parent, this);
        return 1;
    }
    void close() override {
        delete frame;
        frame = nullptr;
    }
    void update() override { ++updates; }
    // Like a real editor: record, then draw the control at once.
    void controlChanged(DrawingContext* context, Control* control) override {
        changes.push_back({control->getTag(), control->getValue()});
        control->redrawIfDirty(context);
    }

    int updates = 0;
    std::vector<std::pair<int32_t, float>> changes;
};

// A fake host window: the off-screen platform only needs a non-null parent.
inline void* fakeParent() { return reinterpret_cast<void*>(uintptr_t(0x2a)); }

// One open editor on the off-screen platform, painted once so idle draws.
struct OpenEditor {
    OffscreenPlatform platform;
    RecordingEffect* effect = new RecordingEffect;  // owns the editor
    RecordingEditor* editor = new RecordingEditor(effect);

    OpenEditor() {
        editor->open(fakeParent());
        window().queuePaint(Rect(0, 0, 200, 150));
        editor->idle();
    }
    ~OpenEditor() { delete effect; }

    EditorFrame& frame() { return *editor->getFrame(); }
    OffscreenWindow& window() { return *platform.lastWindow; }
    const PixelBuffer& pixels() { return window().surface(); }

    // A press at `where` with `buttons` held until `heldFor` ms later.
    void press(Point where, int32_t buttons = kPrimaryButton, uint32_t heldFor = 30) {
        platform.pointerAt(platform.now, buttons, where);
        platform.pointerAt(platform.now + heldFor, 0, where);
        window().queuePress(where);
        editor->idle();
    }
};
