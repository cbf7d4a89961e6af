/*
 * Default editor behaviour: construction registers the editor with its effect, and idle runs
 * update once for however many postUpdate calls came before it.
 */
#include "frame/editor_base.h"

#include "frame/effect_base.h"

EditorBase::EditorBase(EffectBase* owner) : effect(owner) {
    if (effect != nullptr) effect->setEditor(this);
}

int32_t EditorBase::getRect(ERect** rect) {
    if (rect != nullptr) *rect = nullptr;
    return 0;
}

int32_t EditorBase::open(void* parent) {
    parentWindow = parent;
    return 0;
}

void EditorBase::idle() {
    if (updatePending.exchange(0) != 0) update();
}
