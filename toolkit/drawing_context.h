// Where the toolkit draws: pens, brushes, fonts, line styles and draw modes
// over a pixel buffer, with fixed rules for which pixels each operation
// touches.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/font.h"
#include "toolkit/geometry.h"
#include "toolkit/pixel_buffer.h"

class EditorFrame;
class PlatformWindow;

enum LineStyle : int32_t { kLineSolid = 0, kLineDotted = 1 };
enum DrawMode : int32_t { kDrawCopy = 0, kDrawOr = 1, kDrawNotXor = 2 };
enum TextAlignment : int32_t { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };
enum FontStyleBits : int32_t { kFontBold = 1, kFontItalic = 2, kFontUnderline = 4 };

struct FontTableEntry {
    int32_t defaultHeight;
    const char* face;
};
// Font ids 0 to 7; id 0 is always bold.
extern const FontTableEntry fontTable[8];

class DrawingContext {
public:
    // `deviceContext` is the buffer drawn into, `window` the window it belongs
    // to (shown on screen when the context ends); either may be null.
    DrawingContext(EditorFrame* frame, PixelBuffer* deviceContext, PlatformWindow* window);
    virtual ~DrawingContext();

    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    void moveTo(Point p);
    // Draws from the pen position to `p`, leaving out the end pixel.
    void lineTo(Point p);
    // Outline including the right column and bottom row.
    void drawRect(const Rect& r);
    // Fills left + 1 .. right - 1 and top + 1 .. bottom - 1.
    void fillRect(const Rect& r);
    void polyline(const Point* points, int32_t count);
    // Filled with the brush (even-odd rule) and outlined with the pen.
    void polygon(const Point* points, int32_t count);
    // Brush only, in the bounding box moved one pixel right and down.
    void fillEllipse(const Rect& r);
    void drawPoint(Point p, Colour colour);
    Colour getPoint(Point p) const;
    // Fills with the brush the area around `start` of the colour found there.
    void floodFill(Point start);

    void setFrameColour(Colour colour);
    void setLineStyle(int32_t style);
    void setLineWidth(int32_t width);
    void setFillColour(Colour colour);
    void setFontColour(Colour colour);
    void setDrawMode(int32_t mode);
    void setClipRect(const Rect& clip);
    void resetClipRect();
    void setFont(int32_t id, int32_t size = 0, int32_t styleBits = 0);
    void drawString(const char* text, const Rect& r, bool opaque = false, int32_t alignment = kAlignCentre);
    int32_t getStringWidth(const char* text) const;

    // MouseButtonBits right now; 0 without a window to ask.
    int32_t getMouseButtons() const;
    // The cursor relative to the window's top-left corner.
    void getMouseLocation(Point& where) const;

    PixelBuffer* getDeviceContext() const { return deviceContext; }
    EditorFrame* getFrame() const { return frame; }
    Point getDrawOffset() const { return drawOffset; }
    Colour getFrameColour() const { return frameColour; }
    Colour getFillColour() const { return fillColour; }
    Colour getFontColour() const { return fontColour; }
    int32_t getFontId() const { return fontId; }
    int32_t getFontSize() const { return fontSize; }
    const FontSpec& getFontSpec() const { return font; }
    Rect getClipRect() const { return clipRect; }

    // Half-open area drawing may touch: the buffer, cut by a set clip.
    Rect drawableArea() const;

protected:
    void plot(int32_t x, int32_t y, uint32_t colour);
    void penPixel(int32_t x, int32_t y, int32_t& patternStep);
    void fillSpan(int32_t y, int32_t fromX, int32_t toX);

    Point windowOrigin;
    Point drawOffset;
    PixelBuffer* deviceContext;
    PlatformWindow* window;
    EditorFrame* frame;
    int32_t fontSize = 0;
    int32_t fontId = 0;
    Colour fontColour;
    int32_t lineWidth = 1;
    Colour frameColour;
    Colour fillColour;
    int32_t lineStyle = kLineSolid;
    int32_t drawMode = kDrawCopy;
    Rect clipRect;
    bool clipApplied = false;
    FontSpec font;
    Point penPosition;
};

// A context over its own memory buffer of a given size, cleared to one
// colour; sliders compose into one and copy the result in a single transfer.
class BackBufferContext : public DrawingContext {
public:
    BackBufferContext(EditorFrame* frame, int32_t width, int32_t height, Colour clearColour = namedColours::black);

    // Copies destination-size pixels from `source` of this buffer to `area`
    // of `destination` (moved by its draw offset), replacing them.
    void copyTo(DrawingContext* destination, const Rect& area, Point source);

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }

private:
    PixelBuffer memory;
    int32_t height;
    int32_t width;
    Colour clearColour;
};

// Copies a block between pixel buffers: destination-size pixels from
// `source` of `from` to `area` of `to`, only inside `clip`; with
// `transparent`, pixels of `from` equal to `key` leave `to` unchanged.
void transferBlock(const PixelBuffer& from, Point source, PixelBuffer& to, const Rect& area, const Rect& clip,
                   bool transparent = false, uint32_t key = 0);
