// Bitmap resources found by numeric id. On Linux they are image files
// compiled into the library that uses them (see add_bitmap_resources in
// cmake/bitmap_resources.cmake); on Windows they are the module's own bitmap
// resources, built from the same image files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/pixel_buffer.h"

// UI thread: the pixels of resource `id` of `module` (the plug-in's own
// handle); an empty buffer when there is none or it cannot be read.
PixelBuffer loadBitmapResource(void* module, int32_t id);

struct BitmapResource {
    int32_t id;
    const unsigned char* data;  // the PNG file's bytes
    std::size_t size;
};

// Called by the generated source at load time; the table lives in the
// library itself, so each plug-in sees only its own images.
void registerBitmapResource(const BitmapResource& resource);

// The compiled-in resource with that id; null when there is none. The table
// is compiled into this library, so any handle of it, or null, finds the
// same images.
const BitmapResource* findBitmapResource(void* module, int32_t id);

// Decodes a PNG file's bytes into pixels; an empty buffer when it fails.
PixelBuffer decodePng(const unsigned char* data, std::size_t size);
