/*
 * Draws lines, shapes, text and points into a PixelBuffer. Each public call adds drawOffset to its
 * logical coordinates, clips to drawableArea, and ends in plot, fillSpan or a direct buffer write.
 * Outlines go through lineTo and penPixel, which apply line style, width and draw mode, while
 * fills write whole spans in fillColour. A context made for a window presents it when destroyed.
 * BackBufferContext draws into a buffer it owns, and transferBlock copies clipped blocks from it
 * into another context's buffer.
 */
#include "toolkit/drawing_context.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "toolkit/editor_frame.h"
#include "toolkit/platform/platform.h"

const FontTableEntry fontTable[8] = {
    {12, "Arial"}, {18, "Arial"}, {14, "Arial"}, {12, "Arial"},
    {11, "Arial"}, {10, "Arial"}, {9, "Arial"},  {13, "Symbol"},
};

namespace {

Rect intersection(const Rect& a, const Rect& b) {
    return Rect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
}

}  // namespace

DrawingContext::DrawingContext(EditorFrame* drawnFrame, PixelBuffer* target, PlatformWindow* targetWindow)
    : deviceContext(target), window(targetWindow), frame(drawnFrame) {
    // With a frame, the stored clip starts as its view size; without one, it starts as a fixed
    // 1000 by 1000 rect. It limits drawing only once setClipRect sets clipApplied.
    if (frame != nullptr)
        frame->getViewSize(clipRect);
    else
        clipRect = Rect(0, 0, 1000, 1000);
    frameColour = namedColours::white;
    fillColour = namedColours::black;
    fontColour = namedColours::white;
    if (window != nullptr) windowOrigin = window->screenOrigin();
}

DrawingContext::~DrawingContext() {
    // What this event drew reaches the screen when the event ends.
    if (window != nullptr) window->present();
}

// clipRect is in logical coordinates, so it is moved by drawOffset before it cuts the buffer rect.
// With no buffer, the empty Rect makes every containment test fail.
Rect DrawingContext::drawableArea() const {
    if (deviceContext == nullptr) return Rect();
    Rect area(0, 0, deviceContext->width(), deviceContext->height());
    if (clipApplied) area = intersection(area, clipRect.offset(drawOffset.x, drawOffset.y));
    return area;
}

// Every pen and brush pixel passes through here, so clipping and the draw mode apply to them.
// drawPoint, floodFill, opaque text and transferBlock write the buffer directly and ignore the
// mode.
void DrawingContext::plot(int32_t x, int32_t y, uint32_t colour) {
    if (!drawableArea().containsHalfOpen({x, y})) return;
    uint32_t destination = deviceContext->at(x, y);
    switch (drawMode) {
        case kDrawOr:
            colour |= destination;
            break;
        case kDrawNotXor:
            // The mask keeps only the low 24 bits, so the top byte of a not-xor result is always
            // zero.
            colour = ~(colour ^ destination) & 0xffffffu;
            break;
        default:
            break;
    }
    deviceContext->set(x, y, colour);
}

// One step of the pen: dotted pens draw every other pixel; wide pens a
// square centred on the line.
void DrawingContext::penPixel(int32_t x, int32_t y, int32_t& patternStep) {
    bool on = lineStyle != kLineDotted || patternStep % 2 == 0;
    ++patternStep;
    if (!on) return;
    uint32_t colour = frameColour.platformColour();
    if (lineWidth <= 1) {
        plot(x, y, colour);
        return;
    }
    // Odd widths centre the square. Even widths put the extra row and column right and below:
    // width 4 gives first = -1 and offsets -1 to 2.
    int32_t first = -(lineWidth - 1) / 2;
    for (int32_t dy = first; dy < first + lineWidth; ++dy)
        for (int32_t dx = first; dx < first + lineWidth; ++dx) plot(x + dx, y + dy, colour);
}

void DrawingContext::fillSpan(int32_t y, int32_t fromX, int32_t toX) {
    uint32_t colour = fillColour.platformColour();
    for (int32_t x = fromX; x < toX; ++x) plot(x, y, colour);
}

void DrawingContext::moveTo(Point p) { penPosition = {p.x + drawOffset.x, p.y + drawOffset.y}; }

void DrawingContext::lineTo(Point p) {
    Point end{p.x + drawOffset.x, p.y + drawOffset.y};
    if (deviceContext != nullptr) {
        // Bresenham from the pen position, stopping before the end pixel.
        int64_t dx = std::llabs(int64_t(end.x) - penPosition.x), dy = -std::llabs(int64_t(end.y) - penPosition.y);
        int32_t stepX = penPosition.x < end.x ? 1 : -1, stepY = penPosition.y < end.y ? 1 : -1;
        int64_t error = dx + dy;
        int32_t x = penPosition.x, y = penPosition.y, patternStep = 0;
        // From (0,0) to (3,1): dx is 3, dy is -1 and error starts at 2. The loop plots (0,0),
        // (1,0) and (2,1), then stops with (3,1) left undrawn.
        while (x != end.x || y != end.y) {
            penPixel(x, y, patternStep);
            int64_t twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += stepX;
            }
            if (twice <= dx) {
                error += dx;
                y += stepY;
            }
        }
    }
    penPosition = end;
}

// Each lineTo omits its end pixel and the last one returns to the start, so every corner is drawn
// once. Rect (0,0,4,3) touches columns 0 to 4 and rows 0 to 3.
void DrawingContext::drawRect(const Rect& r) {
    moveTo({r.left, r.top});
    lineTo({r.right, r.top});
    lineTo({r.right, r.bottom});
    lineTo({r.left, r.bottom});
    lineTo({r.left, r.top});
}

void DrawingContext::fillRect(const Rect& r) {
    if (deviceContext == nullptr) return;
    // Moving left and top in by one, with right and bottom half-open, fills exactly inside
    // drawRect's outline: rect (0,0,4,3) fills x 1 to 3 and y 1 to 2.
    Rect area =
        intersection(drawableArea(), Rect(r.left + 1, r.top + 1, r.right, r.bottom).offset(drawOffset.x, drawOffset.y));
    for (int32_t y = area.top; y < area.bottom; ++y) fillSpan(y, area.left, area.right);
}

void DrawingContext::polyline(const Point* points, int32_t count) {
    if (points == nullptr || count < 2) return;
    moveTo(points[0]);
    for (int32_t i = 1; i < count; ++i) lineTo(points[i]);
}

void DrawingContext::polygon(const Point* points, int32_t count) {
    if (points == nullptr || count < 3 || deviceContext == nullptr) return;
    Rect area = drawableArea();
    // Starting top at the area's bottom and bottom at its top lets min and max find the vertex
    // range. If every vertex is outside the area, the clamped range is empty.
    int32_t top = area.bottom, bottom = area.top;
    for (int32_t i = 0; i < count; ++i) {
        top = std::min(top, points[i].y + drawOffset.y);
        bottom = std::max(bottom, points[i].y + drawOffset.y);
    }
    top = std::max(top, area.top);
    bottom = std::min(bottom, area.bottom);
    // Pixel centres inside by the even-odd rule.
    std::vector<double> crossings;
    for (int32_t y = top; y < bottom; ++y) {
        crossings.clear();
        double centreY = y + 0.5;
        for (int32_t i = 0; i < count; ++i) {
            Point a = points[i], b = points[(i + 1) % count];
            double ay = a.y + drawOffset.y, by = b.y + drawOffset.y;
            // An edge counts only when exactly one end is at or above the pixel centre. As a
            // result, horizontal edges are skipped and a shared vertex is counted once.
            if ((ay <= centreY) == (by <= centreY)) continue;
            double ax = a.x + drawOffset.x, bx = b.x + drawOffset.x;
            crossings.push_back(ax + (centreY - ay) * (bx - ax) / (by - ay));
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // Fills the pixels whose centre lies from the left crossing up to, but not including,
            // the right one. Crossings 2.3 and 5.5 give from 2 and to 5, so pixels 2 to 4 are
            // filled.
            int32_t from = int32_t(std::ceil(crossings[i] - 0.5)), to = int32_t(std::ceil(crossings[i + 1] - 0.5));
            fillSpan(y, std::max(from, area.left), std::min(to, area.right));
        }
    }
    // The outline is drawn over the fill. polyline leaves the pen on the last vertex, and lineTo
    // closes the shape back to the first.
    polyline(points, count);
    lineTo(points[0]);
}

void DrawingContext::fillEllipse(const Rect& r) {
    if (deviceContext == nullptr) return;
    // Rect (0,0,4,4) becomes box (1,1,5,5) with centre (3,3) and radii 2. Pixel (2,1) gives 0.0625
    // + 0.5625 = 0.625 and is filled; pixel (1,1) gives 1.125 and is not.
    Rect box = Rect::fromCorners({r.left, r.top}, {r.right, r.bottom}).offset(drawOffset.x + 1, drawOffset.y + 1);
    if (box.width() <= 0 || box.height() <= 0) return;
    double centreX = (box.left + box.right) / 2.0, centreY = (box.top + box.bottom) / 2.0;
    double radiusX = box.width() / 2.0, radiusY = box.height() / 2.0;
    Rect area = intersection(drawableArea(), box);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        double ny = (y + 0.5 - centreY) / radiusY;
        for (int32_t x = area.left; x < area.right; ++x) {
            double nx = (x + 0.5 - centreX) / radiusX;
            if (nx * nx + ny * ny <= 1.0) plot(x, y, fillColour.platformColour());
        }
    }
}

void DrawingContext::drawPoint(Point p, Colour colour) {
    if (deviceContext == nullptr) return;
    int32_t x = p.x + drawOffset.x, y = p.y + drawOffset.y;
    if (drawableArea().containsHalfOpen({x, y})) deviceContext->set(x, y, colour.platformColour());
}

Colour DrawingContext::getPoint(Point p) const {
    int32_t x = p.x + drawOffset.x, y = p.y + drawOffset.y;
    // Only the buffer bounds are checked here, not the clip. Positions outside the buffer, or a
    // missing buffer, read as black.
    if (deviceContext == nullptr || !deviceContext->inside(x, y)) return namedColours::black;
    return Colour::fromPlatform(deviceContext->at(x, y));
}

void DrawingContext::floodFill(Point start) {
    if (deviceContext == nullptr) return;
    Point first{start.x + drawOffset.x, start.y + drawOffset.y};
    Rect area = drawableArea();
    if (!area.containsHalfOpen(first)) return;
    uint32_t found = deviceContext->at(first.x, first.y), colour = fillColour.platformColour();
    // This return is required. The loop ends because each filled pixel stops matching `found`, and
    // that never happens when the two colours are equal.
    if (found == colour) return;
    // Uses a stack of 4-connected neighbours instead of recursion. Neighbours are tested when
    // popped, so the stack may hold up to four entries per filled pixel.
    std::vector<Point> pending{first};
    while (!pending.empty()) {
        Point p = pending.back();
        pending.pop_back();
        if (!area.containsHalfOpen(p) || deviceContext->at(p.x, p.y) != found) continue;
        deviceContext->set(p.x, p.y, colour);
        pending.push_back({p.x + 1, p.y});
        pending.push_back({p.x - 1, p.y});
        pending.push_back({p.x, p.y + 1});
        pending.push_back({p.x, p.y - 1});
    }
}

void DrawingContext::setFrameColour(Colour colour) { frameColour = colour; }

void DrawingContext::setLineStyle(int32_t style) { lineStyle = style == kLineDotted ? kLineDotted : kLineSolid; }

void DrawingContext::setLineWidth(int32_t width) { lineWidth = std::max(width, 1); }

void DrawingContext::setFillColour(Colour colour) { fillColour = colour; }

void DrawingContext::setFontColour(Colour colour) { fontColour = colour; }

void DrawingContext::setDrawMode(int32_t mode) {
    // Unknown modes leave the previous mode in place.
    if (mode == kDrawCopy || mode == kDrawOr || mode == kDrawNotXor) drawMode = mode;
}

void DrawingContext::setClipRect(const Rect& clip) {
    clipRect = clip;
    clipApplied = true;
}

void DrawingContext::resetClipRect() {
    if (frame != nullptr)
        frame->getViewSize(clipRect);
    else
        clipRect = Rect(0, 0, 1000, 1000);
    // The rect is refreshed as in the constructor but stops limiting drawing.
    clipApplied = false;
}

void DrawingContext::setFont(int32_t id, int32_t size, int32_t styleBits) {
    // Ids outside 0 to 7 fall back to 0, and size 0 takes the table height, so setFont(1) gives
    // 18-pixel Arial. Id 0 is bold whatever styleBits say.
    if (id < 0 || id > 7) id = 0;
    fontId = id;
    fontSize = size != 0 ? size : fontTable[id].defaultHeight;
    font.face = fontTable[id].face;
    font.pixelHeight = fontSize;
    font.bold = id == 0 || (styleBits & kFontBold) != 0;
    font.italic = (styleBits & kFontItalic) != 0;
    font.underline = (styleBits & kFontUnderline) != 0;
}

void DrawingContext::drawString(const char* text, const Rect& r, bool opaque, int32_t alignment) {
    if (text == nullptr || deviceContext == nullptr) return;
    Rect box = r.offset(drawOffset.x, drawOffset.y);
    TextMetrics metrics = measureText(font, text);
    // Text is always centred vertically. Horizontally, a 40-wide string in a 100-wide box starts
    // 30 in when centred, 40 before the right edge when right-aligned, and 1 in for any other
    // value.
    int32_t top = box.top + (box.height() - metrics.height) / 2;
    int32_t left = alignment == kAlignCentre  ? box.left + (box.width() - metrics.width) / 2
                   : alignment == kAlignRight ? box.right - metrics.width
                                              : box.left + 1;
    Rect clip = intersection(drawableArea(), box);
    if (opaque) {
        // The opaque background covers only the text's own cell within the clip.
        Rect cell = intersection(clip, Rect(left, top, left + metrics.width, top + metrics.height));
        for (int32_t y = cell.top; y < cell.bottom; ++y)
            for (int32_t x = cell.left; x < cell.right; ++x) deviceContext->set(x, y, fillColour.platformColour());
    }
    renderText(*deviceContext, font, text, {left, top}, fontColour, clip);
}

int32_t DrawingContext::getStringWidth(const char* text) const {
    return text == nullptr ? 0 : measureText(font, text).width;
}

int32_t DrawingContext::getMouseButtons() const {
    PlatformWindow* source = window != nullptr ? window : frame != nullptr ? frame->getWindow() : nullptr;
    return source != nullptr ? source->mouseButtons() : 0;
}

void DrawingContext::getMouseLocation(Point& where) const {
    PlatformWindow* source = window != nullptr ? window : frame != nullptr ? frame->getWindow() : nullptr;
    if (source == nullptr) {
        where = {};
        return;
    }
    Point cursor = source->cursorPosition();
    // Only the context's own window uses the origin stored at construction; the frame's window is
    // asked for its current origin.
    Point origin = window != nullptr ? windowOrigin : source->screenOrigin();
    where = {cursor.x - origin.x, cursor.y - origin.y};
}

// The base gets no buffer or window, so it reads no origin and presents nothing on destruction.
// deviceContext is pointed at the owned memory in the body.
BackBufferContext::BackBufferContext(EditorFrame* owner, int32_t bufferWidth, int32_t bufferHeight, Colour clear)
    : DrawingContext(owner, nullptr, nullptr),
      memory(bufferWidth, bufferHeight),
      height(bufferHeight),
      width(bufferWidth),
      clearColour(clear) {
    deviceContext = &memory;
    clipRect = Rect(std::min(0, width), std::min(0, height), std::max(0, width), std::max(0, height));
    setFillColour(clear);
    setFrameColour(clear);
    // fillRect clears 1 to size minus 1 and drawRect clears the edge rows and columns, so together
    // they clear every pixel. Outline pixels at x = width or y = height fall outside the buffer,
    // and plot drops them.
    fillRect(Rect(0, 0, width, height));
    drawRect(Rect(0, 0, width, height));
}

void BackBufferContext::copyTo(DrawingContext* destination, const Rect& area, Point source) {
    if (destination == nullptr || destination->getDeviceContext() == nullptr) return;
    Point offset = destination->getDrawOffset();
    // The source point is in this buffer's own coordinates. Only the area is moved by the
    // destination's draw offset and cut to its drawable area.
    transferBlock(memory, source, *destination->getDeviceContext(), area.offset(offset.x, offset.y),
                  destination->drawableArea());
}

void transferBlock(const PixelBuffer& from, Point source, PixelBuffer& to, const Rect& area, const Rect& clip,
                   bool transparent, uint32_t key) {
    // Clipping only shrinks the target; source positions come from the unclipped area's corner. So
    // area (10,10,20,20) with source (0,0), clipped to start at x 15, reads source x 5 first.
    Rect target = intersection(intersection(area, clip), Rect(0, 0, to.width(), to.height()));
    for (int32_t y = target.top; y < target.bottom; ++y) {
        int32_t sourceY = source.y + (y - area.top);
        for (int32_t x = target.left; x < target.right; ++x) {
            int32_t sourceX = source.x + (x - area.left);
            if (!from.inside(sourceX, sourceY)) continue;
            uint32_t pixel = from.at(sourceX, sourceY);
            if (transparent && pixel == key) continue;
            to.set(x, y, pixel);
        }
    }
}
