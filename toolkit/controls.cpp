/*
 * Implements the value-carrying controls on top of View. A control's value is atomic so other
 * threads can set it. Dirtiness compares that value with oldValue, the value last drawn: each draw
 * ends with setDirty(false) to record it, and setDirty(true) forces a mismatch. Mouse, wheel and
 * key input store a new value, clamp it and tell the listener through notifyIfDirty. Each bitmap
 * holder retains in its constructor or setter and releases in its destructor. Sliders compose
 * background, handle and overlay in a back buffer that exists only between attached and removed,
 * then copy it to the screen.
 */
#include "toolkit/controls.h"

#include <algorithm>
#include <cstdio>

#include "toolkit/bitmap.h"
#include "toolkit/editor_frame.h"
#include "toolkit/platform/platform.h"

// ---- Control

Control::Control(const Rect& controlSize, ControlListener* controlListener, int32_t controlTag, Bitmap* bitmap)
    : View(controlSize),
      listener(controlListener),
      tag(controlTag),
      doubleClickDelay(std::max(platform().doubleClickMilliseconds(), 250)),
      background(bitmap) {
    if (background != nullptr) background->retain();
}

Control::~Control() {
    if (background != nullptr) background->release();
}

// Dirty when the value moved since it was last drawn, for example value 0.3 against oldValue 0.2,
// or when View reports dirty.
bool Control::isDirty() { return value.load() != oldValue.load() || View::isDirty(); }

void Control::setDirty(bool state) {
    View::setDirty(state);
    // Forcing dirty stores an oldValue the value cannot equal: -1 normally, but 0 when the value
    // is itself -1. Clearing records the current value as drawn.
    if (state)
        oldValue.store(value.load() == -1.0f ? 0.0f : -1.0f);
    else
        oldValue.store(value.load());
}

void Control::serviceIdle() {
    if (parentFrame != nullptr) parentFrame->serviceIdle();
}

void Control::setBackground(Bitmap* bitmap) {
    // The early return matters: releasing first could delete the very bitmap that is about to be
    // retained again.
    if (bitmap == background) return;
    if (background != nullptr) background->release();
    background = bitmap;
    if (background != nullptr) background->retain();
}

// Only the stored value changes; minimum and maximum themselves are not checked against each
// other.
void Control::clampValue() {
    float current = value.load();
    if (current > maximum)
        value.store(maximum);
    else if (current < minimum)
        value.store(minimum);
}

void Control::notifyIfDirty(DrawingContext* context) {
    // Because the value stays unequal to oldValue until the next draw, each call before that draw
    // notifies again.
    if (isDirty() && listener != nullptr) listener->controlChanged(context, this);
}

// ---- Slider

namespace {

// Packs x into the low 32 bits and y into the high 32 bits so the background origin is stored and
// read as one atomic word; the unsigned casts keep negative coordinates intact.
uint64_t packPoint(Point p) { return uint64_t(uint32_t(p.x)) | (uint64_t(uint32_t(p.y)) << 32); }
Point unpackPoint(uint64_t word) { return {int32_t(uint32_t(word)), int32_t(uint32_t(word >> 32))}; }

}  // namespace

Slider::Slider(const Rect& sliderSize, ControlListener* sliderListener, int32_t sliderTag, int32_t firstPosition,
               int32_t lastPosition, Bitmap* handle, Bitmap* bitmap, Point origin, int32_t sliderStyle)
    : Control(sliderSize, sliderListener, sliderTag, bitmap),
      backgroundOrigin(packPoint(origin)),
      handleBitmap(handle),
      style(sliderStyle),
      controlWidth(sliderSize.width()),
      controlHeight(sliderSize.height()) {
    if (handleBitmap != nullptr) {
        handleBitmap->retain();
        handleWidth = handleBitmap->getWidth();
        handleHeight = handleBitmap->getHeight();
    }
    // For example, firstPosition 110 on a slider whose top is 100 gives startOffset 10; with
    // lastPosition 200, travel is 90.
    startOffset = firstPosition - (isHorizontal() ? sliderSize.left : sliderSize.top);
    travel = lastPosition - firstPosition;
    // Handle sizes are read first because the limits set here add the handle length.
    setHandleOffset(Point{0, 0});
}

Slider::~Slider() {
    if (handleBitmap != nullptr) handleBitmap->release();
}

Point Slider::getBackgroundOrigin() const { return unpackPoint(backgroundOrigin.load()); }

void Slider::storeBackgroundOrigin(Point origin) { backgroundOrigin.store(packPoint(origin)); }

void Slider::setHandleOffset(Point offset) {
    handleOffset = offset;
    // With startOffset 10, travel 90, handle height 20 and a zero offset, the limits are 10 and
    // 120.
    minPosition = (isHorizontal() ? handleOffset.x : handleOffset.y) + startOffset;
    maxPosition = minPosition + travel + handleLength();
}

void Slider::setHandleBitmap(Bitmap* bitmap) {
    if (bitmap != handleBitmap) {
        if (handleBitmap != nullptr) handleBitmap->release();
        handleBitmap = bitmap;
        if (handleBitmap != nullptr) handleBitmap->retain();
    }
    // Without a bitmap the handle counts as 1 x 1; the sizes are re-read even when the bitmap is
    // unchanged.
    handleWidth = handleBitmap != nullptr ? handleBitmap->getWidth() : 1;
    handleHeight = handleBitmap != nullptr ? handleBitmap->getHeight() : 1;
}

Rect Slider::handleRect() const {
    float current = value.load();
    // f runs 0..1 from the origin side: with a left or top origin it is the value, otherwise its
    // complement, so 0.25 on a bottom-origin slider gives 0.75.
    float f = (style & (kOriginLeft | kOriginTop)) != 0 ? current : 1.0f - current;
    // The product truncated toward zero, as the handle positions are pixels.
    int32_t along = int32_t(float(travel) * f);
    Rect r;
    if (isHorizontal()) {
        r.top = handleOffset.y;
        r.bottom = r.top + handleHeight;
        // The leading edge is held at or after minPosition and the trailing edge at or before
        // maxPosition. For example, with offset 0, startOffset 10 and f 0, the top becomes max(0,
        // 10) = 10.
        r.left = std::max(along + handleOffset.x, minPosition);
        r.right = std::min(r.left + handleWidth, maxPosition);
    } else {
        r.left = handleOffset.x;
        r.right = r.left + handleWidth;
        r.top = std::max(along + handleOffset.y, minPosition);
        r.bottom = std::min(r.top + handleHeight, maxPosition);
    }
    return r;
}

void Slider::draw(DrawingContext* context) {
    // Without a back buffer, that is before attached or after removed, nothing is drawn, yet the
    // value is still recorded as drawn below.
    if (backBuffer != nullptr) {
        if (background != nullptr) {
            Rect whole(0, 0, controlWidth, controlHeight);
            if (transparent)
                background->drawTransparent(backBuffer.get(), whole, getBackgroundOrigin());
            else
                background->draw(backBuffer.get(), whole, getBackgroundOrigin());
        }
        Rect handle = handleRect();
        if (handleBitmap != nullptr) {
            if (handleTransparent)
                handleBitmap->drawTransparent(backBuffer.get(), handle, Point{0, 0});
            else
                handleBitmap->draw(backBuffer.get(), handle, Point{0, 0});
        }
        // The subclass overlay goes over the composed background and handle, before the whole
        // buffer is copied to the slider's area.
        drawOverHandle(*backBuffer, handle);
        backBuffer->copyTo(context, size, Point{0, 0});
    }
    setDirty(false);
}

void Slider::mouseDown(DrawingContext* context, Point where) {
    if (!mouseEnabled || context == nullptr) return;
    int32_t buttons = context->getMouseButtons();
    // Only the primary button with exactly the control key, and no other bits, resets to the
    // default value instead of dragging.
    if (buttons == (kPrimaryButton | kControlKey)) {
        value.store(getDefaultValue());
        notifyIfDirty(context);
        return;
    }
    if ((buttons & kPrimaryButton) == 0) return;

    bool horizontal = isHorizontal();
    // delta becomes the pointer coordinate that maps to fraction 0. Jumping to the click adds
    // almost half the handle length, 9 for a 20-pixel handle, so the pointer lands near the
    // handle's centre.
    int32_t delta = horizontal ? size.left + handleOffset.x : size.top + handleOffset.y;
    if (jumpToClick) {
        delta += handleLength() / 2 - 1;
    } else {
        float current = value.load();
        float f = (style & (kOriginLeft | kOriginTop)) != 0 ? current : 1.0f - current;
        int32_t along = int32_t(float(travel) * f);
        Rect handle = horizontal ? Rect(along + handleOffset.x, handleOffset.y, along + handleOffset.x + handleWidth,
                                        handleOffset.y + handleHeight)
                                 : Rect(handleOffset.x, along + handleOffset.y, handleOffset.x + handleWidth,
                                        along + handleOffset.y + handleHeight);
        handle = handle.offset(size.left, size.top);
        // Without jumping, a press outside the handle's unclamped rectangle (edges included)
        // starts no drag. Inside it, delta keeps the grab point's distance from the leading edge
        // so the handle does not leap.
        if (!handle.containsInclusive(where)) return;
        delta += horizontal ? where.x - handle.left : where.y - handle.top;
    }

    float anchor = value.load();
    int32_t lastButtons = buttons;
    EditorFrame* frame = parentFrame;
    // beginEdit and endEdit bracket the whole drag for the tag, and focus moves to this slider.
    if (frame != nullptr) {
        frame->beginEdit(tag);
        frame->setFocusView(this);
    }
    bool invert = (style & (kOriginRight | kOriginBottom)) != 0;
    // Polls until the primary button is released. Each pass reads the pointer and services idle so
    // the frame can redraw during the drag.
    while (((buttons = context->getMouseButtons()) & kPrimaryButton) != 0) {
        bool fine = (buttons & kShiftKey) != 0;
        // Without shift the anchor follows the value. With shift it is reset only when the button
        // state changes, so pressing shift mid-drag starts fine movement from the current value.
        if (buttons != lastButtons && fine) {
            anchor = value.load();
            lastButtons = buttons;
        } else if (!fine) {
            anchor = value.load();
        }
        float along = float(horizontal ? where.x : where.y);
        // For example, delta 109, pointer 154 and travel 90 give 0.5. Zero travel yields 0 instead
        // of dividing by zero.
        float next = travel != 0 ? (along - float(delta)) / float(travel) : 0.0f;
        // With a right or bottom origin the fraction is flipped, so the top of a bottom-origin
        // slider is 1.
        if (invert) next = 1.0f - next;
        // Fine mode divides the move away from the anchor by fineFactor: anchor 0.5, raw 0.7 and
        // factor 10 give 0.52.
        if (fine) next = anchor + (next - anchor) / fineFactor;
        value.store(next);
        clampValue();
        notifyIfDirty(context);
        context->getMouseLocation(where);
        serviceIdle();
    }
    if (frame != nullptr) frame->endEdit(tag);
}

bool Slider::wheel(DrawingContext* context, Point /*where*/, float distance) {
    if (!mouseEnabled) return false;
    float step = wheelIncrement * distance;
    bool fine = context != nullptr && (context->getMouseButtons() & kShiftKey) != 0;
    // Increment 0.1 and distance 2 add 0.2, or 0.02 with shift held.
    value.store(value.load() + (fine ? 0.1f * step : step));
    clampValue();
    notifyIfDirty(context);
    return true;
}

int32_t Slider::keyDown(VstKeyCode& key) {
    int32_t direction = 0;
    // Only arrow keys are handled. The return is -1 for an unused key and 1 otherwise. Left and
    // down decrease, up and right increase, whatever the slider's origin.
    switch (key.virt) {
        case VKEY_LEFT:
        case VKEY_DOWN:
            direction = -1;
            break;
        case VKEY_UP:
        case VKEY_RIGHT:
            direction = 1;
            break;
        default:
            return -1;
    }
    float step = (key.modifier & MODIFIER_SHIFT) != 0 ? 0.1f * wheelIncrement : wheelIncrement;
    value.store(value.load() + step * float(direction));
    clampValue();
    // A key event carries no drawing context, so the listener receives null.
    notifyIfDirty(nullptr);
    return 1;
}

bool Slider::attached(EditorFrame* frame) {
    // Each attach builds a fresh buffer of the control's size, filled black.
    backBuffer = std::make_unique<BackBufferContext>(frame, controlWidth, controlHeight, namedColours::black);
    return true;
}

bool Slider::removed(EditorFrame* /*frame*/) {
    backBuffer.reset();
    return true;
}

// ---- BarSlider

BarSlider::BarSlider(const Rect& sliderSize, ControlListener* sliderListener, int32_t sliderTag, int32_t firstPosition,
                     int32_t lastPosition, Bitmap* handle, Bitmap* bitmap, Point origin, int32_t sliderStyle,
                     Colour colour)
    : VerticalSlider(sliderSize, sliderListener, sliderTag, firstPosition, lastPosition, handle, bitmap, origin,
                     sliderStyle),
      barColour(colour) {
    // The spare component is set to 0 whatever the caller passed.
    barColour.spare = 0;
}

void BarSlider::drawOverHandle(BackBufferContext& buffer, const Rect& handle) {
    buffer.setFrameColour(barColour);
    buffer.setFillColour(barColour);
    // The bar starts one pixel above the handle's bottom edge and one pixel left of the handle,
    // and runs down to the slider's bottom.
    buffer.fillRect(Rect(handle.left - 1, handle.bottom - 1, handle.right, size.bottom));
}

// ---- ToggleButton

void ToggleButton::draw(DrawingContext* context) {
    // For a non-zero value, a 40-pixel-high bitmap is drawn from y 20.
    int32_t sourceY = value.load() != 0.0f && background != nullptr ? background->getHeight() / 2 : 0;
    if (background != nullptr) {
        if (transparent)
            background->drawTransparent(context, size, Point{0, sourceY});
        else
            background->draw(context, size, Point{0, sourceY});
    }
    setDirty(false);
}

void ToggleButton::mouseDown(DrawingContext* context, Point /*where*/) {
    if (!mouseEnabled || context == nullptr || (context->getMouseButtons() & kPrimaryButton) == 0) return;
    // The value is truncated before the test, so 0.5 counts as off and becomes 1.
    value.store(int32_t(value.load()) != 0 ? 0.0f : 1.0f);
    serviceIdle();
    // The listener hears of every press, with no dirty check.
    if (listener != nullptr) listener->controlChanged(context, this);
}

// ---- ValueDisplay

ValueDisplay::ValueDisplay(const Rect& displaySize, Bitmap* bitmap, int32_t displayStyle)
    : Control(displaySize, nullptr, 0, bitmap), style(displayStyle) {
    // A display that never draws starts clean, so it is not reported dirty until its value
    // changes.
    if ((style & kNoDrawing) != 0) setDirty(false);
}

void ValueDisplay::valueText(char* text) {
    text[0] = 0;
    float current = value.load();
    // The function with user data is tried before the plain one. Without either, the value prints
    // with two decimals, so 0.5 shows as 0.50.
    if (ConvertWithData withData = convertWithData.load())
        withData(current, text, userData.load());
    else if (Convert plain = convert.load())
        plain(current, text);
    else
        std::snprintf(text, 256, "%2.2f", double(current));
    // A terminator is forced in the last of the 256 bytes even if a conversion function wrote
    // none.
    text[255] = 0;
}

void ValueDisplay::draw(DrawingContext* context) {
    char text[256];
    valueText(text);
    // The value is recorded as drawn before the early return, so kNoDrawing displays and calls
    // without a context still clear their dirty state.
    setDirty(false);
    if ((style & kNoDrawing) != 0 || context == nullptr) return;

    bool bordered = (style & (kSunkenBorder | kRaisedBorder)) != 0;
    if (background != nullptr) {
        if (transparent)
            background->drawTransparent(context, size, backgroundOffset);
        else
            background->draw(context, size, backgroundOffset);
    } else if (!transparent) {
        context->setFillColour(backColour);
        context->fillRect(size);
        // The plain frame rectangle appears only when no bevel border is requested.
        if (!bordered) {
            context->setFrameColour(frameColour);
            context->drawRect(size);
        }
    }
    if (bordered) {
        // The top and left edges take one colour and the bottom and right edges the other; sunken
        // puts the back colour at top-left, raised the frame colour.
        bool sunken = (style & kSunkenBorder) != 0;
        context->setFrameColour(sunken ? backColour : frameColour);
        context->moveTo({size.left, size.bottom});
        context->lineTo({size.left, size.top});
        context->lineTo({size.right + 1, size.top});
        context->setFrameColour(sunken ? frameColour : backColour);
        context->moveTo({size.right, size.top + 1});
        context->lineTo({size.right, size.bottom});
        context->lineTo({size.left, size.bottom});
    }
    if ((style & kNoText) != 0 || text[0] == 0) return;
    context->setFont(fontId, 0, fontStyle);
    if ((style & kShadowText) != 0) {
        context->setFontColour(shadowColour);
        // The shadow goes one pixel right and down first so the main text lands on top of it.
        context->drawString(text, size.offset(1, 1), !textTransparent, alignment);
    }
    context->setFontColour(fontColour);
    context->drawString(text, size, !textTransparent, alignment);
}

void ValueDisplay::setFont(int32_t id) {
    if (id == fontId) return;
    fontId = id;
    setDirty(true);
}

namespace {

// Colours of a display count as changed by red, green and blue only.
void storeColour(Colour& field, Colour colour, View& view) {
    if (field.sameRgb(colour)) return;
    field = colour;
    view.setDirty(true);
}

}  // namespace

void ValueDisplay::setFontColour(Colour colour) { storeColour(fontColour, colour, *this); }
void ValueDisplay::setBackColour(Colour colour) { storeColour(backColour, colour, *this); }
void ValueDisplay::setFrameColour(Colour colour) { storeColour(frameColour, colour, *this); }
void ValueDisplay::setShadowColour(Colour colour) { storeColour(shadowColour, colour, *this); }

void ValueDisplay::setAlignment(int32_t newAlignment) {
    if (newAlignment == alignment) return;
    alignment = newAlignment;
    setDirty(true);
}

void ValueDisplay::setConversionWithData(ConvertWithData function, void* data) {
    // User data is stored before the function, so a drawing thread that loads the new function
    // also finds its data.
    userData.store(data);
    convertWithData.store(function);
}

void ValueDisplay::setStyle(int32_t newStyle) {
    if (newStyle == style) return;
    style = newStyle;
    setDirty(true);
}

void ValueDisplay::setFontStyle(int32_t newStyle) {
    if (newStyle == fontStyle) return;
    fontStyle = newStyle;
    setDirty(true);
}

// ---- PopupPanel

PopupPanel::PopupPanel(const Rect& area, ControlListener* panelListener, int32_t panelTag, Bitmap* panelBitmap,
                       const Rect& shownRect, Point origin)
    : Control(area, panelListener, panelTag, panelBitmap), panelRect(shownRect), savedSize(area), panelOrigin(origin) {}

bool PopupPanel::hitTest(Point where, int32_t buttons) {
    // Only a primary-button press counts, tested against the current size: the small area when
    // closed, the panel when open.
    return size.containsInclusive(where) && (buttons & kPrimaryButton) != 0;
}

void PopupPanel::draw(DrawingContext* context) {
    // Nothing is drawn while closed; when open, the panel bitmap fills panelRect starting at
    // panelOrigin.
    if (value.load() != 0.0f && background != nullptr) {
        if (transparent)
            background->drawTransparent(context, panelRect, panelOrigin);
        else
            background->draw(context, panelRect, panelOrigin);
    }
    setDirty(false);
}

void PopupPanel::mouseDown(DrawingContext* context, Point /*where*/) {
    if (!mouseEnabled || context == nullptr || (context->getMouseButtons() & kPrimaryButton) == 0) return;
    bool opening = value.load() == 0.0f;
    value.store(opening ? 1.0f : 0.0f);
    if (opening) {
        // The size switches to the panel only when the frame accepts this panel as its modal view.
        if (parentFrame != nullptr && parentFrame->setModalView(this)) {
            savedSize = size;
            size = panelRect;
            draw(context);
            if (listener != nullptr) listener->controlChanged(context, this);
        }
    } else {
        // Closing restores the small area, drops the modal view and redraws the whole frame so the
        // panel disappears.
        size = savedSize;
        if (parentFrame != nullptr) {
            parentFrame->setModalView(nullptr);
            parentFrame->draw(context);
        }
        if (listener != nullptr) listener->controlChanged(context, this);
    }
    setDirty(true);
}

void PopupPanel::hidePanel() {
    // Closes without drawing or telling the listener, and clears the modal view only when it is
    // still this panel.
    setDirty(true);
    value.store(0.0f);
    size = savedSize;
    if (parentFrame != nullptr && parentFrame->getModalView() == this) parentFrame->setModalView(nullptr);
}
