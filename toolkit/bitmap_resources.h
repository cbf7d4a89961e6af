// Bitmap resources: image files compiled into the library that uses them
// (see add_bitmap_resources in cmake/bitmap_resources.cmake) and found by
// numeric id.
#pragma once

#include <cstddef>
#include <cstdint>

struct BitmapResource {
    int32_t id;
    const unsigned char* data;   // the PNG file's bytes
    std::size_t size;
};

// Called by the generated source at load time; the table lives in the
// library itself, so each plug-in sees only its own images.
void registerBitmapResource(const BitmapResource& resource);

// The resource with that id in `module` (the plug-in's own handle); null
// when there is none. The table is compiled into this library, so any
// handle of it, or null, finds the same images.
const BitmapResource* findBitmapResource(void* module, int32_t id);
