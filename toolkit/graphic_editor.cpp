/*
 * Holds the editor's rectangle and frame, and passes keys, the wheel and redraw requests on to the
 * frame when one exists. idle takes any pending update request, delivers the window's waiting
 * events, then lets the frame run its own idle. serviceIdle lets loops that run inside an event
 * still redraw and keep the host's idle going.
 */
#include "toolkit/graphic_editor.h"

#include "toolkit/platform/platform.h"

std::atomic<int32_t> knobMode{0};

GraphicEditor::GraphicEditor(ExtendedEffect* owner)
    : EditorBase(owner), extendedEffect(owner), nextIdleTicks(platform().ticks()) {}

GraphicEditor::~GraphicEditor() {
    // A derived editor deletes its frame in close; one left open goes now.
    delete frame;
    frame = nullptr;
}

int32_t GraphicEditor::getRect(ERect** out) {
    if (out == nullptr) return 0;
    *out = &rect;
    return 1;
}

int32_t GraphicEditor::open(void* parent) {
    // Opening only asks for an update and stores the parent window; no frame is made here.
    postUpdate();
    parentWindow = parent;
    return 0;
}

void GraphicEditor::idle() {
    // When this is reached again through the effect's masterIdle during serviceIdle, it returns at
    // once, so one pass never runs inside another.
    if (inServiceIdle) return;
    // exchange reads and clears the flag in one step, so a request made on another thread between
    // the read and the clear is not lost.
    if (updatePending.exchange(0) != 0) update();
    if (frame == nullptr) return;
    frame->dispatchWindowEvents();
    // A press handled just now may have closed the editor.
    if (frame != nullptr) frame->idle();
}

int32_t GraphicEditor::keyDown(VstKeyCode& key) { return frame != nullptr ? frame->keyDown(key) : -1; }

int32_t GraphicEditor::keyUp(VstKeyCode& key) { return frame != nullptr ? frame->keyUp(key) : -1; }

int32_t GraphicEditor::setKnobMode(int32_t mode) {
    knobMode.store(mode);
    return 1;
}

// The wheel goes to the frame with no drawing context and the point (0, 0).
bool GraphicEditor::wheel(float distance) { return frame != nullptr && frame->wheel(nullptr, Point{0, 0}, distance); }

uintptr_t GraphicEditor::nativeWindow() const {
    return frame != nullptr && frame->getWindow() != nullptr ? frame->getWindow()->nativeHandle() : 0;
}

void GraphicEditor::setParameter(int32_t /*index*/, float /*value*/) { postUpdate(); }

void GraphicEditor::redrawAll() {
    if (frame != nullptr) frame->redrawView(nullptr);
}

void GraphicEditor::serviceIdle() {
    uint32_t now = platform().ticks();
    // Compared as in the original tick arithmetic: unsigned milliseconds.
    if (now < nextIdleTicks) {
        platform().sleep(4);
        now += 4;
        if (now < nextIdleTicks - 50) return;
    }
    idle();
    if (frame != nullptr) frame->dispatchOnePaint();
    // The next full pass is due 100 ms after this one.
    nextIdleTicks = now + 100;
    inServiceIdle = true;
    if (effect != nullptr) effect->masterIdle();
    inServiceIdle = false;
}
