#include "effects/tremolo/tremolo_editor.h"

#include <cstdio>
#include <new>

#include "toolkit/bitmap.h"

namespace {

// Parameter indices of the effect; each control's tag is the one it edits.
enum Tag : int32_t {
    kFrequencyTag = 0,
    kWaveformTag = 1,
    kTempoSyncTag = 2,
    kBarResetTag = 3,
    kDepthTag = 4,
    kLevelTag = 5,
    kResetToTag = 6,
    kModeTag = 7,
    kTagCount = 8,
};

// The panel's size, also when its bitmap could not be loaded: a host must
// never be asked for a window of no size.
constexpr int32_t kPanelWidth = 300;
constexpr int32_t kPanelHeight = 262;

constexpr Colour kBarColour{100, 80, 80, 0};
constexpr Colour kDisplayFontColour{138, 118, 118, 0};
constexpr Colour kDisplayBackColour{37, 37, 37, 0};
constexpr int32_t kDisplayFont = 5;  // "Arial" 10 pixels

// Where the controls sit on the panel.
constexpr Point kFrequencySliderAt{42, 64};
constexpr int32_t kFrequencySliderBottom = 194;
const Rect kFrequencyDisplayRect{31, 207, 72, 215};
constexpr Point kWaveButtonsAt[TremoloEditor::kWaveButtons] = {{105, 62}, {105, 84}, {105, 106}, {105, 128}};
constexpr Point kBarResetAt{105, 156};
constexpr Point kDepthSliderAt{210, 64};
constexpr Point kLevelSliderAt{252, 64};
constexpr int32_t kOutputSlidersBottom = 186;
constexpr Point kTempoSwitchAt{17, 226};
constexpr Point kModeButtonsAt[TremoloEditor::kModeButtons] = {{196, 214}, {196, 236}};
const Rect kAboutHotSpot{261, 6, 294, 38};
// The about panel covers the editor below the title. Its area is fixed, not
// taken from its bitmap, so that without the bitmap a press still closes it.
const Rect kAboutPanel{0, 41, kPanelWidth, kPanelHeight};
constexpr Point kResetSliderAt{105, 202};
constexpr int32_t kResetSliderRight = 180;

// Each waveform picture is a 47-pixel frame of bitmap 133; the slider shows
// it from one pixel in, without the frame's separator rows.
constexpr int32_t kWaveformFrameHeight = 47;
Point waveformOrigin(int32_t waveIndex) { return {0, 1 + kWaveformFrameHeight * waveIndex}; }

// The value each waveform button sends (sample-and-hold is 1.0, not 0.75).
constexpr float kWaveButtonValues[TremoloEditor::kWaveButtons] = {0.0f, 0.25f, 0.5f, 1.0f};

bool isOn(float value) { return value >= 0.5f; }

int32_t widthOf(const Bitmap* bitmap) { return bitmap != nullptr ? bitmap->getWidth() : 0; }
int32_t heightOf(const Bitmap* bitmap) { return bitmap != nullptr ? bitmap->getHeight() : 0; }

// A two-frame button's rectangle: one frame of its bitmap at `at`.
Rect buttonRect(Point at, const Bitmap* bitmap) {
    return Rect(at.x, at.y, at.x + widthOf(bitmap), at.y + heightOf(bitmap) / 2);
}

template <typename ControlType>
void setValueOf(ControlType* control, float value) {
    if (control != nullptr) control->setValue(value);
}

template <typename ControlType>
void redrawIfDirty(ControlType* control, DrawingContext* context) {
    if (control != nullptr) control->redrawIfDirty(context);
}

}  // namespace

TremoloEditor::TremoloEditor(ExtendedEffect* owner) : GraphicEditor(owner), savedFrequency(parameter(kFrequencyTag)) {
    loadBitmap(backgroundBitmap, kBackgroundBitmap);
    const bool sized = widthOf(backgroundBitmap) > 0 && heightOf(backgroundBitmap) > 0;
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<int16_t>(sized ? heightOf(backgroundBitmap) : kPanelHeight);
    rect.right = static_cast<int16_t>(sized ? widthOf(backgroundBitmap) : kPanelWidth);
}

TremoloEditor::~TremoloEditor() {
    // A host may drop the effect without closing its editor first.
    if (frame != nullptr) close();
    if (backgroundBitmap != nullptr) backgroundBitmap->release();
}

float TremoloEditor::parameter(int32_t index) {
    return extendedEffect != nullptr ? extendedEffect->getParameter(index) : 0.0f;
}

void TremoloEditor::loadBitmap(Bitmap*& slot, int32_t id) {
    if (slot == nullptr) slot = new (std::nothrow) Bitmap(id);
}

void TremoloEditor::releaseBitmaps() {
    for (Bitmap** slot :
         {&handleBitmap, &checkBitmap, &barResetBitmap, &aboutBitmap, &waveformBitmap, &markerBitmap, &tempoBitmap}) {
        if (*slot != nullptr) (*slot)->release();
        *slot = nullptr;
    }
}

int32_t TremoloEditor::waveIndexFor(float value) {
    if (value < 0.167f) return 0;
    if (value < 0.33f) return 1;
    if (value < 0.67f) return 2;
    return 3;
}

void TremoloEditor::frequencyText(float value, char* text) {
    std::snprintf(text, 9, "%1.1f Hz", static_cast<double>(value * 30.0f));
}

void TremoloEditor::noteLengthText(float value, char* text) {
    const char* length = "8";
    if (value < 0.125f)
        length = "1/16";
    else if (value < 0.25f)
        length = "1/8";
    else if (value < 0.375f)
        length = "1/4";
    else if (value < 0.5f)
        length = "1/2";
    else if (value < 0.625f)
        length = "1";
    else if (value < 0.75f)
        length = "2";
    else if (value < 0.875f)
        length = "4";
    std::snprintf(text, 9, "%s", length);
}

int32_t TremoloEditor::open(void* parent) {
    // A second open without a close replaces the first frame.
    if (frame != nullptr) close();
    GraphicEditor::open(parent);
    loadBitmap(handleBitmap, kHandleBitmap);
    loadBitmap(checkBitmap, kCheckBitmap);
    loadBitmap(barResetBitmap, kBarResetBitmap);
    loadBitmap(aboutBitmap, kAboutBitmap);
    loadBitmap(waveformBitmap, kWaveformBitmap);
    loadBitmap(markerBitmap, kMarkerBitmap);
    loadBitmap(tempoBitmap, kTempoBitmap);

    // Changes stored while closed are stale: everything is read afresh below,
    // and whatever changes from now on is applied at the next idle.
    changedParameters.store(0);
    isOpen.store(true);

    waveIndex = waveIndexFor(parameter(kWaveformTag));
    modeIndex = isOn(parameter(kModeTag)) ? 1 : 0;
    // Until the Frequency/Tempo switch has saved a rate, switching tempo
    // sync off keeps the rate the editor was opened with.
    if (!frequencySaved) savedFrequency = parameter(kFrequencyTag);

    frame = new (std::nothrow) EditorFrame(Rect(0, 0, rect.right, rect.bottom), parent, this);
    if (frame == nullptr) return 1;
    frame->setBackground(backgroundBitmap);

    // Adds a control the frame then owns; a control that could not be made is
    // left out and its pointer stays null.
    auto add = [this](auto* control) {
        if (control != nullptr) frame->addView(control);
        return control;
    };
    const auto sliderRect = [this](Point at, int32_t bottom) {
        return Rect(at.x, at.y, at.x + widthOf(handleBitmap), bottom);
    };

    frequencySlider = add(new (std::nothrow)
                              BarSlider(sliderRect(kFrequencySliderAt, kFrequencySliderBottom), this, kFrequencyTag,
                                        kFrequencySliderAt.y, kFrequencySliderBottom - heightOf(handleBitmap),
                                        handleBitmap, backgroundBitmap, kFrequencySliderAt, kOriginBottom, kBarColour));
    if (frequencySlider != nullptr) {
        frequencySlider->setHandleTransparent(false);
        frequencySlider->setValue(parameter(kFrequencyTag));
    }

    frequencyDisplay = add(new (std::nothrow) ValueDisplay(kFrequencyDisplayRect, nullptr, 0));
    if (frequencyDisplay != nullptr) {
        frequencyDisplay->setFont(kDisplayFont);
        frequencyDisplay->setFontColour(kDisplayFontColour);
        frequencyDisplay->setBackColour(kDisplayBackColour);
        frequencyDisplay->setFrameColour(kDisplayBackColour);
        frequencyDisplay->setAlignment(kAlignCentre);
        setDisplayMode(isOn(parameter(kTempoSyncTag)));
        frequencyDisplay->setValue(parameter(kFrequencyTag));
    }

    for (int32_t k = 0; k < kWaveButtons; ++k)
        waveButtons[k] = add(new (std::nothrow) ToggleButton(buttonRect(kWaveButtonsAt[k], checkBitmap), this,
                                                             kWaveformTag, checkBitmap));
    updateWaveButtons();

    barResetButton = add(new (std::nothrow)
                             ToggleButton(buttonRect(kBarResetAt, barResetBitmap), this, kBarResetTag, barResetBitmap));
    setValueOf(barResetButton, parameter(kBarResetTag));

    BarSlider** outputSliders[] = {&depthSlider, &levelSlider};
    const Point outputSlidersAt[] = {kDepthSliderAt, kLevelSliderAt};
    const int32_t outputTags[] = {kDepthTag, kLevelTag};
    for (int32_t i = 0; i < 2; ++i) {
        BarSlider* slider = add(new (std::nothrow) BarSlider(
            sliderRect(outputSlidersAt[i], kOutputSlidersBottom), this, outputTags[i], outputSlidersAt[i].y,
            kOutputSlidersBottom - heightOf(handleBitmap), handleBitmap, backgroundBitmap, outputSlidersAt[i],
            kOriginBottom, kBarColour));
        if (slider != nullptr) {
            slider->setHandleTransparent(false);
            slider->setValue(parameter(outputTags[i]));
        }
        *outputSliders[i] = slider;
    }

    tempoSwitch =
        add(new (std::nothrow) ToggleButton(buttonRect(kTempoSwitchAt, tempoBitmap), this, kTempoSyncTag, tempoBitmap));
    setValueOf(tempoSwitch, parameter(kTempoSyncTag));

    for (int32_t k = 0; k < kModeButtons; ++k)
        modeButtons[k] = add(new (std::nothrow)
                                 ToggleButton(buttonRect(kModeButtonsAt[k], checkBitmap), this, kModeTag, checkBitmap));
    updateModeButtons();

    aboutPanel = add(new (std::nothrow) PopupPanel(kAboutHotSpot, this, kAboutTag, aboutBitmap, kAboutPanel, Point{}));

    const Rect resetRect(kResetSliderAt.x, kResetSliderAt.y, kResetSliderRight,
                         kResetSliderAt.y + heightOf(markerBitmap));
    resetSlider = add(new (std::nothrow) BackdropSlider(resetRect, this, kResetToTag, kResetSliderAt.x,
                                                        kResetSliderRight - widthOf(markerBitmap), markerBitmap,
                                                        waveformBitmap, waveformOrigin(waveIndex), kOriginLeft));
    if (resetSlider != nullptr) {
        resetSlider->setHandleTransparent(true);
        resetSlider->setValue(parameter(kResetToTag));
    }
    return 1;
}

void TremoloEditor::close() {
    isOpen.store(false);
    delete frame;  // removes and releases every control
    frame = nullptr;
    releaseBitmaps();
}

void TremoloEditor::setParameter(int32_t index, float /*value*/) {
    if (!isOpen.load()) return;
    if (index >= 0 && index < kTagCount) changedParameters.fetch_or(1u << index);
    postUpdate();
}

void TremoloEditor::update() { applyParameterChanges(); }

void TremoloEditor::applyParameterChanges() {
    const uint32_t changed = changedParameters.exchange(0);
    if (frame == nullptr) return;
    for (int32_t index = 0; index < kTagCount; ++index)
        if ((changed & (1u << index)) != 0) applyParameter(index);
}

// What the effect's value of one parameter shows; the controls are redrawn
// at the next idle (or at once by controlChanged).
void TremoloEditor::applyParameter(int32_t index) {
    const float value = parameter(index);
    switch (index) {
        case kFrequencyTag:
            setValueOf(frequencySlider, value);
            setValueOf(frequencyDisplay, value);
            break;
        case kWaveformTag:
            waveIndex = waveIndexFor(value);
            if (resetSlider != nullptr) {
                resetSlider->setBackgroundOrigin(waveformOrigin(waveIndex));
                resetSlider->setDirty(true);
            }
            updateWaveButtons();
            break;
        case kTempoSyncTag:
            // The effect's stored value, so a value it refused (NaN) never
            // shows Tempo on the switch beside a display in frequency mode.
            if (frequencyDisplay == nullptr) break;
            setValueOf(tempoSwitch, value);
            setDisplayMode(isOn(value));
            frequencyDisplay->setDirty(true);
            break;
        case kBarResetTag:
            setValueOf(barResetButton, value);
            break;
        case kDepthTag:
            setValueOf(depthSlider, value);
            break;
        case kLevelTag:
            setValueOf(levelSlider, value);
            break;
        case kResetToTag:
            setValueOf(resetSlider, value);
            break;
        case kModeTag:
            modeIndex = isOn(value) ? 1 : 0;
            updateModeButtons();
            break;
        default:
            break;
    }
}

void TremoloEditor::setDisplayMode(bool tempoMode) {
    if (frequencyDisplay != nullptr) frequencyDisplay->setConversion(tempoMode ? noteLengthText : frequencyText);
}

void TremoloEditor::updateWaveButtons() {
    for (int32_t k = 0; k < kWaveButtons; ++k) setValueOf(waveButtons[k], k == waveIndex ? 1.0f : 0.0f);
}

void TremoloEditor::updateModeButtons() {
    if (modeIndex != 0 && modeIndex != 1) return;
    for (int32_t k = 0; k < kModeButtons; ++k) setValueOf(modeButtons[k], k == modeIndex ? 1.0f : 0.0f);
}

void TremoloEditor::controlChanged(DrawingContext* context, Control* control) {
    if (control == nullptr || extendedEffect == nullptr || frame == nullptr) return;
    ExtendedEffect& owner = *extendedEffect;
    const int32_t tag = control->getTag();
    // The effect calls back setParameter for every value sent here; its
    // changes are applied at once, so what is redrawn below is current.
    switch (tag) {
        case kBarResetTag:
        case kDepthTag:
        case kLevelTag:
        case kResetToTag:
            owner.setParameterAutomated(tag, control->getValue());
            applyParameterChanges();
            control->redrawIfDirty(context);
            break;
        case kFrequencyTag:
            owner.setParameterAutomated(kFrequencyTag, control->getValue());
            applyParameterChanges();
            redrawIfDirty(frequencyDisplay, context);
            redrawIfDirty(frequencySlider, context);
            break;
        case kWaveformTag:
            for (int32_t k = 0; k < kWaveButtons; ++k) {
                if (control != waveButtons[k]) continue;
                waveIndex = k;
                updateWaveButtons();
                owner.setParameterAutomated(kWaveformTag, kWaveButtonValues[k]);
                applyParameterChanges();
                if (resetSlider != nullptr) {
                    resetSlider->setBackgroundOrigin(waveformOrigin(k));
                    resetSlider->setDirty(true);
                }
            }
            break;
        case kTempoSyncTag:
            owner.setParameterAutomated(kTempoSyncTag, control->getValue());
            if (frequencyDisplay != nullptr) {
                if (!isOn(control->getValue())) {
                    setDisplayMode(false);
                    owner.setParameterAutomated(kFrequencyTag, savedFrequency);
                } else {
                    savedFrequency = owner.getParameter(kFrequencyTag);
                    frequencySaved = true;
                    setDisplayMode(true);
                    owner.setParameterAutomated(
                        kFrequencyTag, frequencySlider != nullptr ? frequencySlider->getValue() : savedFrequency);
                }
                applyParameterChanges();
                redrawIfDirty(frequencySlider, context);
                redrawIfDirty(frequencyDisplay, context);
            }
            control->redrawIfDirty(context);
            break;
        case kModeTag:
            for (int32_t k = 0; k < kModeButtons; ++k) {
                if (control != modeButtons[k]) continue;
                modeIndex = k;
                updateModeButtons();
                owner.setParameterAutomated(kModeTag, static_cast<float>(k));
                applyParameterChanges();
            }
            break;
        default:
            break;  // the about panel
    }
}
