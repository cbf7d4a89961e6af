// A reference-counted image loaded from the plug-in's bitmap resources,
// drawn plainly or with one colour (white by default) left transparent.
#pragma once

#include <cstdint>
#include <memory>

#include "toolkit/geometry.h"
#include "toolkit/pixel_buffer.h"

class DrawingContext;

class Bitmap {
public:
    // Loads resource `resourceId` of the plug-in; on failure the bitmap is
    // 0 x 0 and draws nothing.
    explicit Bitmap(int32_t resourceId);
    // A blank (black) bitmap of the given size.
    Bitmap(int32_t width, int32_t height);

    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    void retain() { ++referenceCount; }
    // At 0 references the bitmap deletes itself; below that nothing happens.
    void release();
    int32_t getReferenceCount() const { return referenceCount; }

    int32_t getResourceId() const { return resourceId; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    bool isLoaded() const { return handle != nullptr; }
    void setTransparentColour(Colour colour) { transparentColour = colour; }
    Colour getTransparentColour() const { return transparentColour; }
    // The image itself; null when it did not load.
    PixelBuffer* getHandle() const { return handle.get(); }

    // Copies destination-size pixels from `source` of the image to `area`.
    void draw(DrawingContext* context, const Rect& area, Point source = {});
    // As draw, leaving the destination unchanged under transparent pixels.
    void drawTransparent(DrawingContext* context, const Rect& area, Point source = {});
    // As draw, mixed over the destination with a constant opacity 0..255.
    void drawAlphaBlend(DrawingContext* context, const Rect& area, Point source, int32_t opacity);

private:
    ~Bitmap() = default;

    int32_t resourceId = 0;
    int32_t referenceCount = 1;
    int32_t width = 0;
    int32_t height = 0;
    Colour transparentColour = namedColours::transparentDefault;
    std::unique_ptr<PixelBuffer> handle;
};
