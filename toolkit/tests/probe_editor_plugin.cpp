// A test-only plug-in with a small bitmap editor: a vertical slider and a
// text display for parameter 0, a toggle for parameter 1. The toolkit's
// binary-interface and X11 tests drive it.
#include <atomic>
#include <cstdio>
#include <new>

#include "frame/extended_effect.h"
#include "toolkit/bitmap.h"
#include "toolkit/controls.h"
#include "toolkit/graphic_editor.h"
#include "toolkit/tests/probe_editor_layout.h"

namespace {

// Built by the effect and opened by the host: controls report user changes through controlChanged,
// using their tag as the parameter index, and host values arrive through setParameter.
class ProbeEditor : public GraphicEditor, public ControlListener {
public:
    explicit ProbeEditor(ExtendedEffect* owner) : GraphicEditor(owner) {
        // Order top, left, bottom, right, narrowed to 16 bits: effEditGetRect answers 0, 0, 100,
        // 200 even before open.
        rect = {0, 0, int16_t(probe::kEditor.bottom), int16_t(probe::kEditor.right)};
    }
    ~ProbeEditor() override { close(); }

    int32_t open(void* parent) override {
        GraphicEditor::open(parent);
        // Drops any frame an earlier open left; when frame is null the delete does nothing.
        delete frame;
        frame = new EditorFrame(probe::kEditor, parent, this);
        Bitmap* background = new Bitmap(probe::kBackgroundBitmap);
        Bitmap* handle = new Bitmap(probe::kHandleBitmap);
        Bitmap* toggleFrames = new Bitmap(probe::kToggleBitmap);
        frame->setBackground(background);

        // The handle's top travels from 10 to 90 - 9 = 81, 71 pixels, with value 0 at the bottom:
        // at 0.25 it sits at 10 + trunc(71 x 0.75) = 63.
        slider = new VerticalSlider(probe::kSlider, this, 0, probe::kSlider.top, probe::kSlider.bottom - 9, handle,
                                    background, probe::kSlider.topLeft(), kOriginBottom);
        slider->setValue(effect->getParameter(0));
        frame->addView(slider);
        display = new ValueDisplay(probe::kDisplay);
        display->setFont(4);
        display->setValue(effect->getParameter(0));
        frame->addView(display);
        toggle = new ToggleButton(probe::kToggle, this, 1, toggleFrames);
        toggle->setValue(effect->getParameter(1));
        frame->addView(toggle);

        // Released only after the frame and controls have been handed them.
        background->release();
        handle->release();
        toggleFrames->release();
        return 1;
    }

    void close() override {
        // Nulled because setParameter tests frame, not the control pointers, which close leaves
        // unchanged; a second close deletes null and does nothing.
        delete frame;
        frame = nullptr;
    }

    // Any thread: move the controls; the next idle draws them.
    void setParameter(int32_t index, float value) override {
        if (frame == nullptr) return;
        if (index == 0) {
            slider->setValue(value);
            display->setValue(value);
        } else if (index == 1) {
            toggle->setValue(value);
        }
        postUpdate();
    }

    void controlChanged(DrawingContext* context, Control* control) override {
        // For the slider, the display of the same parameter is drawn in the same pass if it is
        // dirty.
        extendedEffect->setParameterAutomated(control->getTag(), control->getValue());
        if (control->getTag() == 0) display->redrawIfDirty(context);
        control->redrawIfDirty(context);
    }

private:
    Slider* slider = nullptr;
    ValueDisplay* display = nullptr;
    ToggleButton* toggle = nullptr;
};

class ProbeEditorEffect : public ExtendedEffect {
public:
    explicit ProbeEditorEffect(audioMasterCallback host) : ExtendedEffect(host, 1, 2) {
        setUniqueId(fourCharCode('T', 'k', 'P', 'r'));
        setNumInputs(2);
        setNumOutputs(2);
        canProcessReplacing(true);
        // Not stored: as in the test fixture, the effect owns the editor built against it and
        // reaches it through editor.
        new ProbeEditor(this);
    }

    void process(float** inputs, float** outputs, VstInt32 frames) override {
        for (VstInt32 i = 0; i < frames; ++i) {
            outputs[0][i] += inputs[0][i];
            outputs[1][i] += inputs[1][i];
        }
    }
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override {
        for (VstInt32 i = 0; i < frames; ++i) {
            outputs[0][i] = inputs[0][i];
            outputs[1][i] = inputs[1][i];
        }
    }

    void setParameter(VstInt32 index, float value) override {
        // Indices outside 0 and 1 are ignored; values are atomic since hosts may set them from a
        // thread other than the UI's.
        if (index < 0 || index > 1) return;
        values[index].store(value);
        if (editor != nullptr) static_cast<GraphicEditor*>(editor)->setParameter(index, value);
    }
    float getParameter(VstInt32 index) override { return index >= 0 && index <= 1 ? values[index].load() : 0.0f; }
    void getParameterName(VstInt32 index, char* text) override {
        // A limit of 9 leaves room for 8 characters and the terminating null.
        if (index >= 0 && index <= 1) std::snprintf(text, 9, "%s", index == 0 ? "Level" : "Switch");
    }
    void getParameterDisplay(VstInt32 index, char* text) override {
        if (index >= 0 && index <= 1) std::snprintf(text, 9, "%.2f", double(values[index].load()));
    }

private:
    std::atomic<float> values[2] = {{0.25f}, {0.0f}};
};

}  // namespace

// nothrow new hands the host null instead of an exception when memory runs out.
EffectBase* createDeliverableEffect(audioMasterCallback host) { return new (std::nothrow) ProbeEditorEffect(host); }

const TextVariant deliverableTextVariant = TextVariant::unpadded;
