// An effect's editor as an LV2 X11 user interface, in a library of its own:
// the UI makes its own instance of the effect, which never processes audio
// and holds only the values the editor shows, and opens the effect's editor
// in the host's window as a VST 2 host would. What the editor does to the
// effect reaches the plug-in only through the host: a value the user sets
// becomes the figure written to the parameter's port; the figures the host
// reports (the input ports, and the values in use from the output ports)
// become the effect's values, which move the controls.
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <memory>

#include "formats/lv2/port_layout.h"
#include "frame/effect_base.h"
#include "frame/vst2.h"

#ifndef SUITE_LV2_UI_URI
#error "SUITE_LV2_UI_URI names the user interface"
#endif

namespace {

class UiInstance {
public:
    bool create(LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                const LV2_Feature* const* features);
    ~UiInstance();

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer);
    // 1 once the window is gone (its parent was destroyed).
    int idle();
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, float value);

private:
    void writeValue(VstInt32 index, float value);
    void touch(VstInt32 index, bool grabbed);

    AEffect* effect = nullptr;
    lv2::PortLayout layout;
    LV2UI_Write_Function writeFunction = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touchFeature = nullptr;
    bool open = false;
};

// Calls made while the effect is being made get the version and 0.
VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    auto* instance = effect != nullptr ? static_cast<UiInstance*>(effect->user) : nullptr;
    if (instance != nullptr) return instance->answer(opcode, index, opt);
    return opcode == audioMasterVersion ? 2400 : 0;
}

bool UiInstance::create(LV2UI_Write_Function write, LV2UI_Controller owner, LV2UI_Widget* widget,
                        const LV2_Feature* const* features) {
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i) {
        const char* uri = features[i]->URI;
        if (std::strcmp(uri, LV2_UI__parent) == 0) parent = features[i]->data;
        if (std::strcmp(uri, LV2_UI__resize) == 0) resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        if (std::strcmp(uri, LV2_UI__touch) == 0) touchFeature = static_cast<const LV2UI_Touch*>(features[i]->data);
    }
    if (parent == nullptr || write == nullptr) return false;
    writeFunction = write;
    controller = owner;

    effect = createEffectRecord(hostCallback);
    if (effect == nullptr) return false;
    effect->user = this;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    layout = lv2::layoutOf(effect);
    EffectBase* object = EffectBase::fromRecord(effect);
    if (object == nullptr || object->getEditor() == nullptr) return false;

    ERect* rect = nullptr;
    effect->dispatcher(effect, effEditGetRect, 0, 0, &rect, 0.0f);
    if (effect->dispatcher(effect, effEditOpen, 0, 0, parent, 0.0f) == 0) return false;
    open = true;
    const uintptr_t window = object->getEditor()->nativeWindow();
    if (window == 0) return false;
    *widget = reinterpret_cast<LV2UI_Widget>(window);
    if (resize != nullptr && rect != nullptr)
        resize->ui_resize(resize->handle, rect->right - rect->left, rect->bottom - rect->top);
    return true;
}

UiInstance::~UiInstance() {
    if (effect == nullptr) return;
    if (open) effect->dispatcher(effect, effEditClose, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

// The host reports a control port: an input port the host (or automation)
// set, or an output port with the value the plug-in uses.
void UiInstance::portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    if (format != 0 || size != sizeof(float) || buffer == nullptr) return;
    uint32_t parameter = 0;
    if (port >= lv2::PortLayout::kFirstParameter && port < layout.enabledPort()) {
        parameter = port - lv2::PortLayout::kFirstParameter;
    } else if (layout.takesEvents && port >= layout.currentValuePort(0) && port < layout.portCount()) {
        parameter = port - layout.currentValuePort(0);
    } else {
        return;
    }
    float figure;
    std::memcpy(&figure, buffer, sizeof figure);
    float value;
    if (!layout.parameters[parameter].valueOf(figure, value)) return;
    const auto index = static_cast<VstInt32>(parameter);
    // The figure a value shows round trips to a neighbouring value at most;
    // keeping the editor's own value then leaves its controls where the
    // user put them.
    if (layout.parameters[parameter].figureOf(effect->getParameter(effect, index)) == figure) return;
    effect->setParameter(effect, index, value);
}

int UiInstance::idle() {
    effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
    return EffectBase::fromRecord(effect)->getEditor()->nativeWindow() == 0 ? 1 : 0;
}

void UiInstance::writeValue(VstInt32 index, float value) {
    if (index < 0 || static_cast<uint32_t>(index) >= layout.count()) return;
    const float figure = layout.parameters[static_cast<uint32_t>(index)].figureOf(value);
    writeFunction(controller, layout.parameterPort(static_cast<uint32_t>(index)), sizeof figure, 0, &figure);
}

void UiInstance::touch(VstInt32 index, bool grabbed) {
    if (touchFeature == nullptr || index < 0 || static_cast<uint32_t>(index) >= layout.count()) return;
    touchFeature->touch(touchFeature->handle, layout.parameterPort(static_cast<uint32_t>(index)), grabbed);
}

VstIntPtr UiInstance::answer(VstInt32 opcode, VstInt32 index, float value) {
    switch (opcode) {
        case audioMasterVersion:
            return 2400;
        case audioMasterAutomate:
            writeValue(index, value);
            return 1;
        case audioMasterBeginEdit:
            touch(index, true);
            return 1;
        case audioMasterEndEdit:
            touch(index, false);
            return 1;
        default:
            return 0;
    }
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    try {
        std::unique_ptr<UiInstance> instance(new UiInstance);
        if (!instance->create(write, controller, widget, features)) return nullptr;
        return instance.release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) { delete static_cast<UiInstance*>(handle); }

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<UiInstance*>(handle)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle handle) { return static_cast<UiInstance*>(handle)->idle(); }
// The editor's window is shown when it is made and goes with the UI.
int show(LV2UI_Handle) { return 0; }
int hide(LV2UI_Handle) { return 0; }

const LV2UI_Idle_Interface kIdle = {idle};
const LV2UI_Show_Interface kShow = {show, hide};

const void* extensionData(const char* uri) {
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
    if (std::strcmp(uri, LV2_UI__showInterface) == 0) return &kShow;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {SUITE_LV2_UI_URI, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
