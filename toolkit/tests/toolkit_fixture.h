// What the toolkit's tests share: pixel counting over a buffer and the
// bitmap ids of the test images compiled into the test binaries.
#pragma once

#include <cstdint>
#include <functional>

#include "toolkit/geometry.h"
#include "toolkit/pixel_buffer.h"

enum TestBitmap : int32_t {
    kHandleBitmap = 1,   // 19 x 9 of (140, 115, 115)
    kToggleBitmap = 2,   // 18 x 36: upper half (40, 40, 40), lower (200, 200, 200)
    kPatternBitmap = 3,  // 4 x 3, see pattern.png; white in the corners of the right column
};

constexpr Colour kHandleColour{140, 115, 115, 0};
constexpr Colour kToggleOffColour{40, 40, 40, 0};
constexpr Colour kToggleOnColour{200, 200, 200, 0};

inline Colour pixelAt(const PixelBuffer& buffer, int32_t x, int32_t y) { return Colour::fromPlatform(buffer.at(x, y)); }

// The half-open bounding box of pixels for which `select` is true; empty
// (all zero) when there are none.
inline Rect boundingBox(const PixelBuffer& buffer, const std::function<bool(Colour)>& select) {
    Rect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    bool any = false;
    for (int32_t y = 0; y < buffer.height(); ++y)
        for (int32_t x = 0; x < buffer.width(); ++x)
            if (select(pixelAt(buffer, x, y))) {
                any = true;
                box = Rect(std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1));
            }
    return any ? box : Rect();
}

inline int countPixels(const PixelBuffer& buffer, Colour colour) {
    int count = 0;
    for (uint32_t pixel : buffer.data()) count += pixel == colour.platformColour() ? 1 : 0;
    return count;
}
