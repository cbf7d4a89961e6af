// The UNDULIX editor: a fixed 300 x 262 panel drawn from the plug-in's
// bitmaps, with sliders for rate, depth, level and reset position, waveform
// and mode buttons, Bar Reset and Frequency/Tempo switches, a text display
// of the rate and an about panel.
#pragma once

#include <atomic>
#include <cstdint>

#include "toolkit/controls.h"
#include "toolkit/graphic_editor.h"

class TremoloEditor : public GraphicEditor, public ControlListener {
public:
    // Bitmap resources of the plug-in.
    enum BitmapId : int32_t {
        kBackgroundBitmap = 128,
        kHandleBitmap,
        kCheckBitmap,
        kBarResetBitmap,
        kAboutBitmap,
        kWaveformBitmap,
        kMarkerBitmap,
        kTempoBitmap,
    };
    static constexpr int32_t kAboutTag = 132;
    static constexpr int32_t kWaveButtons = 4;
    static constexpr int32_t kModeButtons = 2;

    explicit TremoloEditor(ExtendedEffect* effect);
    ~TremoloEditor() override;

    // UI thread: builds the frame and the controls from the effect's values.
    int32_t open(void* parentWindow) override;
    // UI thread: deletes the frame and its controls.
    void close() override;
    // Any thread: the effect stored a parameter. Only remembers which one
    // changed; the next idle moves the controls.
    void setParameter(int32_t index, float value) override;
    // UI thread: select waveButtons[waveIndex] / modeButtons[modeIndex] alone.
    virtual void updateWaveButtons();
    virtual void updateModeButtons();

    // UI thread: a control changed by the user.
    void controlChanged(DrawingContext* context, Control* control) override;

    // The frequency display's texts: "%1.1f Hz" of value x 30, and the note
    // lengths of tempo mode.
    static void frequencyText(float value, char* text);
    static void noteLengthText(float value, char* text);
    // The waveform selected by a value of the waveform parameter.
    static int32_t waveIndexFor(float value);

protected:
    // UI thread, at idle: moves the controls to the parameters that changed.
    void update() override;

private:
    float parameter(int32_t index);
    // Applies the changes stored by setParameter; UI thread, frame open.
    void applyParameterChanges();
    void applyParameter(int32_t index);
    void setDisplayMode(bool tempoMode);
    void loadBitmap(Bitmap*& slot, int32_t id);
    void releaseBitmaps();

    int32_t waveIndex = 0;
    int32_t modeIndex = 0;
    float savedFrequency;
    // Whether the Frequency/Tempo switch has stored savedFrequency; until it
    // has, every open takes the current rate (see open).
    bool frequencySaved = false;

    // Valid while the frame exists; the frame owns them.
    BarSlider* frequencySlider = nullptr;
    ValueDisplay* frequencyDisplay = nullptr;
    ToggleButton* waveButtons[kWaveButtons] = {};
    ToggleButton* barResetButton = nullptr;
    BarSlider* depthSlider = nullptr;
    BarSlider* levelSlider = nullptr;
    PopupPanel* aboutPanel = nullptr;
    ToggleButton* tempoSwitch = nullptr;
    ToggleButton* modeButtons[kModeButtons] = {};
    BackdropSlider* resetSlider = nullptr;

    Bitmap* backgroundBitmap = nullptr;
    Bitmap* handleBitmap = nullptr;
    Bitmap* checkBitmap = nullptr;
    Bitmap* barResetBitmap = nullptr;
    Bitmap* aboutBitmap = nullptr;
    Bitmap* waveformBitmap = nullptr;
    Bitmap* markerBitmap = nullptr;
    Bitmap* tempoBitmap = nullptr;

    // Written by setParameter on any thread, taken by the UI thread: one bit
    // per parameter index that changed, and whether the editor is open.
    std::atomic<uint32_t> changedParameters{0};
    std::atomic<bool> isOpen{false};
};
