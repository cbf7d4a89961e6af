/*
 * Both constructors set width, height and the owned pixel buffer only when the buffer is
 * non-empty. Otherwise the bitmap stays 0 x 0 with no handle, and every draw method returns at
 * once. Each draw shifts the caller's area by the context's draw offset and clips it to the
 * drawable area. Plain and transparent draws hand the copy to transferBlock, while the alpha blend
 * walks the clipped pixels itself. Because release deletes the object when the count reaches zero,
 * the caller's release must be its last use of the bitmap.
 */
#include "toolkit/bitmap.h"

#include <algorithm>

#include "frame/effect_base.h"
#include "toolkit/bitmap_resources.h"
#include "toolkit/drawing_context.h"

Bitmap::Bitmap(int32_t id) : resourceId(id) {
    PixelBuffer image = loadBitmapResource(moduleHandle, id);
    if (image.empty()) return;
    width = image.width();
    height = image.height();
    handle = std::make_unique<PixelBuffer>(std::move(image));
}

Bitmap::Bitmap(int32_t blankWidth, int32_t blankHeight) {
    PixelBuffer blank(blankWidth, blankHeight);
    if (blank.empty()) return;
    width = blank.width();
    height = blank.height();
    handle = std::make_unique<PixelBuffer>(std::move(blank));
}

void Bitmap::release() {
    if (referenceCount <= 0) return;
    if (--referenceCount == 0) delete this;
}

void Bitmap::draw(DrawingContext* context, const Rect& area, Point source) {
    if (handle == nullptr || context == nullptr || context->getDeviceContext() == nullptr) return;
    Point offset = context->getDrawOffset();
    transferBlock(*handle, source, *context->getDeviceContext(), area.offset(offset.x, offset.y),
                  context->drawableArea());
}

void Bitmap::drawTransparent(DrawingContext* context, const Rect& area, Point source) {
    if (handle == nullptr || context == nullptr || context->getDeviceContext() == nullptr) return;
    Point offset = context->getDrawOffset();
    transferBlock(*handle, source, *context->getDeviceContext(), area.offset(offset.x, offset.y),
                  context->drawableArea(), true, transparentColour.platformColour());
}

void Bitmap::drawAlphaBlend(DrawingContext* context, const Rect& area, Point source, int32_t opacity) {
    if (handle == nullptr || context == nullptr || context->getDeviceContext() == nullptr) return;
    PixelBuffer& target = *context->getDeviceContext();
    Point offset = context->getDrawOffset();
    Rect destination = area.offset(offset.x, offset.y);
    Rect clip = context->drawableArea();
    // Opacity outside 0..255 is clamped: 300 blends as 255 and -5 as 0.
    uint32_t weight = uint32_t(std::clamp(opacity, 0, 255));
    for (int32_t y = std::max(destination.top, clip.top); y < std::min(destination.bottom, clip.bottom); ++y)
        for (int32_t x = std::max(destination.left, clip.left); x < std::min(destination.right, clip.right); ++x) {
            // Each source pixel keeps the same offset from `source` that x, y has from the
            // destination's corner; positions beyond the image are skipped and the target is left
            // unchanged there.
            int32_t sourceX = source.x + x - destination.left, sourceY = source.y + y - destination.top;
            if (!handle->inside(sourceX, sourceY)) continue;
            target.set(x, y, blendColour(target.at(x, y), handle->at(sourceX, sourceY), weight));
        }
}
