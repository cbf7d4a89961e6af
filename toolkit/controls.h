// Views that carry a parameter value: the base control, sliders, the
// two-frame toggle button, the text display and the modal pop-up panel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "toolkit/drawing_context.h"
#include "toolkit/view.h"

class Bitmap;
class Control;

class ControlListener {
public:
    virtual ~ControlListener() = default;
    // UI thread: the user gave `control` a new value, already stored.
    virtual void controlChanged(DrawingContext* context, Control* control) = 0;
};

class Control : public View {
public:
    Control(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* background = nullptr);
    ~Control() override;

    // Any thread: a value different from the one last drawn, or a set flag.
    bool isDirty() override;
    // Any thread.
    void setDirty(bool state) override;

    // UI thread unless said otherwise.
    virtual void serviceIdle();
    // Any thread: stores the value; draws nothing, tells no listener.
    virtual void setValue(float newValue) { value.store(newValue); }
    // Any thread.
    virtual float getValue() { return value.load(); }
    virtual void setMinimum(float newMinimum) { minimum = newMinimum; }
    virtual float getMinimum() { return minimum; }
    virtual void setMaximum(float newMaximum) { maximum = newMaximum; }
    virtual float getMaximum() { return maximum; }
    virtual void setOldValue(float newOldValue) { oldValue.store(newOldValue); }
    virtual float getOldValue() { return oldValue.load(); }
    virtual void setDefaultValue(float newDefault) { defaultValue = newDefault; }
    virtual float getDefaultValue() { return defaultValue; }
    virtual void setTag(int32_t newTag) { tag = newTag; }
    virtual void setBackground(Bitmap* bitmap);
    virtual Bitmap* getBackground() { return background; }
    virtual void setBackgroundOffset(Point offset) { backgroundOffset = offset; }
    virtual void copyBackgroundOffset() { backgroundOffset = size.topLeft(); }
    virtual void setWheelIncrement(float increment) { wheelIncrement = increment; }
    virtual float getWheelIncrement() { return wheelIncrement; }
    virtual void clampValue();

    int32_t getTag() const { return tag; }
    ControlListener* getListener() const { return listener; }

protected:
    // Tells the listener when the value differs from the one drawn.
    void notifyIfDirty(DrawingContext* context);

    ControlListener* listener;
    int32_t tag;
    std::atomic<float> oldValue{1.0f};
    float defaultValue = 0.5f;
    std::atomic<float> value{0.0f};
    float minimum = 0.0f;
    float maximum = 1.0f;
    float wheelIncrement = 0.1f;
    int32_t lastClickTicks = -1;
    int32_t doubleClickDelay;
    Bitmap* background = nullptr;
    Point backgroundOffset;
};

enum SliderStyleBits : int32_t {
    kHorizontal = 1,
    kVertical = 2,
    kOriginLeft = 8,
    kOriginRight = 16,
    kOriginTop = 32,
    kOriginBottom = 64,
};

class Slider : public Control {
public:
    // `firstPosition`/`lastPosition`: window coordinates of the handle's
    // leading edge at the two ends of its travel.
    Slider(const Rect& size, ControlListener* listener, int32_t tag, int32_t firstPosition, int32_t lastPosition,
           Bitmap* handle, Bitmap* background, Point backgroundOrigin, int32_t style);
    ~Slider() override;

    // UI thread, all of them.
    void draw(DrawingContext* context) override;
    void mouseDown(DrawingContext* context, Point where) override;
    int32_t keyDown(VstKeyCode& key) override;
    bool wheel(DrawingContext* context, Point where, float distance) override;
    bool attached(EditorFrame* frame) override;
    bool removed(EditorFrame* frame) override;

    virtual void setHandleTransparent(bool state) { handleTransparent = state; }
    virtual void setJumpToClick(bool state) { jumpToClick = state; }
    virtual bool getJumpToClick() { return jumpToClick; }
    virtual void setHandleOffset(Point offset);
    virtual void setHandleBitmap(Bitmap* bitmap);
    virtual Bitmap* getHandleBitmap() { return handleBitmap; }
    virtual void setFineFactor(float factor) { fineFactor = factor; }
    virtual float getFineFactor() { return fineFactor; }

    int32_t getTravel() const { return travel; }
    int32_t getStyle() const { return style; }
    // Where the handle sits for the current value, in back-buffer
    // coordinates (clamped to its limits).
    Rect handleRect() const;

protected:
    bool isHorizontal() const { return (style & kHorizontal) != 0; }
    int32_t handleLength() const { return isHorizontal() ? handleWidth : handleHeight; }
    // Any thread: the bitmap point drawn at the slider's top-left corner.
    Point getBackgroundOrigin() const;
    void storeBackgroundOrigin(Point origin);
    // Bars drawn over the composed slider (see BarSlider).
    virtual void drawOverHandle(BackBufferContext& /*buffer*/, const Rect& /*handle*/) {}

    std::atomic<uint64_t> backgroundOrigin{0};
    Point handleOffset;
    Bitmap* handleBitmap = nullptr;
    std::unique_ptr<BackBufferContext> backBuffer;
    int32_t handleWidth = 1;
    int32_t handleHeight = 1;
    int32_t travel;
    int32_t style;
    int32_t minPosition = 0;
    int32_t maxPosition = 0;
    int32_t startOffset;
    int32_t controlWidth;
    int32_t controlHeight;
    float fineFactor = 10.0f;
    bool handleTransparent = true;
    bool jumpToClick = true;
};

class VerticalSlider : public Slider {
public:
    VerticalSlider(const Rect& size, ControlListener* listener, int32_t tag, int32_t firstPosition,
                   int32_t lastPosition, Bitmap* handle, Bitmap* background, Point backgroundOrigin,
                   int32_t style = kOriginBottom)
        : Slider(size, listener, tag, firstPosition, lastPosition, handle, background, backgroundOrigin,
                 style | kVertical) {}
};

class HorizontalSlider : public Slider {
public:
    HorizontalSlider(const Rect& size, ControlListener* listener, int32_t tag, int32_t firstPosition,
                     int32_t lastPosition, Bitmap* handle, Bitmap* background, Point backgroundOrigin,
                     int32_t style = kOriginLeft)
        : Slider(size, listener, tag, firstPosition, lastPosition, handle, background, backgroundOrigin,
                 style | kHorizontal) {}
};

// A vertical slider with a bar of one colour from below the handle down to
// its bottom edge.
class BarSlider : public VerticalSlider {
public:
    BarSlider(const Rect& size, ControlListener* listener, int32_t tag, int32_t firstPosition, int32_t lastPosition,
              Bitmap* handle, Bitmap* background, Point backgroundOrigin, int32_t style, Colour barColour);

protected:
    void drawOverHandle(BackBufferContext& buffer, const Rect& handle) override;

    Colour barColour;
};

// A horizontal slider whose background origin moves with what it shows.
class BackdropSlider : public HorizontalSlider {
public:
    using HorizontalSlider::HorizontalSlider;
    // Any thread: the next draw shows the background from `origin`; the
    // caller marks the slider dirty.
    virtual void setBackgroundOrigin(Point origin) { storeBackgroundOrigin(origin); }
};

// Two frames stacked in its bitmap: the upper for value 0, the lower for
// any other value. Each press flips the value.
class ToggleButton : public Control {
public:
    ToggleButton(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* background)
        : Control(size, listener, tag, background) {}

    // UI thread.
    void draw(DrawingContext* context) override;
    void mouseDown(DrawingContext* context, Point where) override;
};

enum ValueDisplayStyleBits : int32_t {
    kShadowText = 4,
    kSunkenBorder = 128,
    kRaisedBorder = 256,
    kNoText = 2048,
    kNoDrawing = 4096,
};

// The value as text: through a conversion function, or "%2.2f".
class ValueDisplay : public Control {
public:
    using Convert = void (*)(float value, char* text);
    using ConvertWithData = void (*)(float value, char* text, void* userData);
    using TextConvert = void (*)(char* input, char* output);

    ValueDisplay(const Rect& size, Bitmap* background = nullptr, int32_t style = 0);

    // UI thread.
    void draw(DrawingContext* context) override;

    // UI thread unless said otherwise; each marks the display dirty when the
    // setting changes (colours compared by red, green and blue).
    virtual void setFont(int32_t id);
    virtual void setFontColour(Colour colour);
    virtual void setBackColour(Colour colour);
    virtual void setFrameColour(Colour colour);
    virtual void setShadowColour(Colour colour);
    virtual void setAlignment(int32_t newAlignment);
    // Any thread, the three conversion setters; they do not mark it dirty.
    virtual void setConversionWithData(ConvertWithData function, void* data);
    virtual void setConversion(Convert function) { convert.store(function); }
    virtual void setTextConversion(TextConvert function) { textConvert.store(function); }
    virtual void setStyle(int32_t newStyle);
    virtual void setFontStyle(int32_t newStyle);
    virtual void setTextTransparent(bool state) { textTransparent = state; }

    // The text shown for the current value, into at least 256 bytes.
    void valueText(char* text);

protected:
    std::atomic<Convert> convert{nullptr};
    std::atomic<ConvertWithData> convertWithData{nullptr};
    std::atomic<TextConvert> textConvert{nullptr};
    std::atomic<void*> userData{nullptr};
    int32_t alignment = kAlignCentre;
    int32_t style;
    int32_t fontId = 3;
    int32_t fontStyle = 0;
    Colour fontColour = namedColours::white;
    Colour backColour = namedColours::black;
    Colour frameColour = namedColours::black;
    Colour shadowColour = namedColours::red;
    bool textTransparent = true;
};

// A small clickable area that opens a bitmap panel as the frame's modal
// view; a press inside the open panel closes it.
class PopupPanel : public Control {
public:
    PopupPanel(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* panelBitmap, const Rect& panelRect,
               Point panelOrigin);

    // UI thread.
    void draw(DrawingContext* context) override;
    void mouseDown(DrawingContext* context, Point where) override;
    bool hitTest(Point where, int32_t buttons) override;
    virtual void hidePanel();

protected:
    Rect panelRect;
    Rect savedSize;
    Point panelOrigin;
};
