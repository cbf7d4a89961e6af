/*
 * Keeps one process-wide table of registered PNG resources and turns a lookup by id into pixels.
 * The lookup ignores the module argument and takes the first entry with that id. The PNG is
 * decoded with libpng's simplified API into packed RGB, then copied pixel by pixel into a
 * PixelBuffer.
 */
#include "toolkit/bitmap_resources.h"

#include <png.h>

#include <vector>

namespace {

std::vector<BitmapResource>& table() {
    // A function-local static, so the table exists before any registration made during static
    // initialisation.
    static std::vector<BitmapResource> resources;
    return resources;
}

}  // namespace

PixelBuffer decodePng(const unsigned char* data, std::size_t size) {
    if (data == nullptr || size == 0) return {};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    // Transparent parts become white, the colour bitmaps leave out by default.
    png_color white{255, 255, 255};
    // For the RGB format set above this is width x height x 3 bytes, the same stride the copy loop
    // below indexes with.
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, &white, rgb.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return {};
    }
    PixelBuffer pixels(int32_t(image.width), int32_t(image.height));
    for (int32_t y = 0; y < pixels.height(); ++y)
        for (int32_t x = 0; x < pixels.width(); ++x) {
            const png_byte* p = &rgb[(std::size_t(y) * image.width + std::size_t(x)) * 3];
            // The fourth component is written as 0 for every pixel.
            pixels.set(x, y, Colour{p[0], p[1], p[2], 0}.platformColour());
        }
    pixels.takeDamage();
    return pixels;
}

void registerBitmapResource(const BitmapResource& resource) { table().push_back(resource); }

const BitmapResource* findBitmapResource(void* /*module*/, int32_t id) {
    for (const BitmapResource& resource : table())
        if (resource.id == id) return &resource;
    return nullptr;
}

PixelBuffer loadBitmapResource(void* module, int32_t id) {
    const BitmapResource* resource = findBitmapResource(module, id);
    return resource != nullptr ? decodePng(resource->data, resource->size) : PixelBuffer{};
}
