/*
 * Keeps a row-major block of colour words together with the bounding box of every pixel written
 * since it was last taken.
 */
#include "toolkit/pixel_buffer.h"

#include <algorithm>

PixelBuffer::PixelBuffer(int32_t width, int32_t height, uint32_t fill)
    : bufferWidth(std::max(width, 0)),
      bufferHeight(std::max(height, 0)),
      pixels(std::size_t(bufferWidth) * std::size_t(bufferHeight), fill) {
    // When either size is zero, both become zero, so 5 by 0 gives 0 by 0 and empty() holds.
    if (bufferWidth == 0 || bufferHeight == 0) bufferWidth = bufferHeight = 0;
}

// The box grows to cover the pixel as a half-open rectangle, so writes at (2, 3) and (5, 1) give
// left 2, top 1, right 6, bottom 4.
void PixelBuffer::touch(int32_t x, int32_t y) {
    if (!damaged) {
        damage = Rect(x, y, x + 1, y + 1);
        damaged = true;
        return;
    }
    damage.left = std::min(damage.left, x);
    damage.top = std::min(damage.top, y);
    damage.right = std::max(damage.right, x + 1);
    damage.bottom = std::max(damage.bottom, y + 1);
}

void PixelBuffer::touchAll() {
    damage = Rect(0, 0, bufferWidth, bufferHeight);
    damaged = !empty();
}

Rect PixelBuffer::takeDamage() {
    Rect taken = damaged ? damage : Rect();
    damaged = false;
    return taken;
}
