#include "toolkit/bitmap.h"

#include <png.h>

#include <algorithm>

#include <vector>

#include "frame/effect_base.h"
#include "toolkit/bitmap_resources.h"
#include "toolkit/drawing_context.h"

PixelBuffer decodePng(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size == 0) return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    // Transparent parts become white, the colour bitmaps leave out by default.
    png_color white{255, 255, 255};
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, &white, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    PixelBuffer pixels(int32_t(image.width), int32_t(image.height));
    for (int32_t y = 0; y < pixels.height(); ++y)
        for (int32_t x = 0; x < pixels.width(); ++x) {
            const png_byte* p = &rgb[(std::size_t(y) * image.width + std::size_t(x)) * 3];
            pixels.set(x, y, Colour{p[0], p[1], p[2], 0}.platformColour());
        }
    pixels.takeDamage();
    return pixels;
}

Bitmap::Bitmap(int32_t id) : resourceId(id) {
    const BitmapResource* resource = findBitmapResource(moduleHandle, id);
    if (resource == nullptr) return;
    PixelBuffer image = decodePng(resource->data, resource->size);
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
    uint32_t weight = uint32_t(std::clamp(opacity, 0, 255));
    for (int32_t y = std::max(destination.top, clip.top); y < std::min(destination.bottom, clip.bottom); ++y)
        for (int32_t x = std::max(destination.left, clip.left); x < std::min(destination.right, clip.right); ++x) {
            int32_t sourceX = source.x + x - destination.left, sourceY = source.y + y - destination.top;
            if (!handle->inside(sourceX, sourceY)) continue;
            uint32_t over = handle->at(sourceX, sourceY), under = target.at(x, y), mixed = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t a = (over >> shift) & 0xff, b = (under >> shift) & 0xff;
                mixed |= ((a * weight + b * (255 - weight) + 127) / 255) << shift;
            }
            target.set(x, y, mixed);
        }
}
