// A block of pixels in memory: what every window and bitmap of the toolkit
// draws into. Each pixel is a platform colour word (red + 256 * green +
// 65536 * blue).
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/geometry.h"

class PixelBuffer {
public:
    PixelBuffer() = default;
    // Negative sizes give an empty buffer.
    PixelBuffer(int32_t width, int32_t height, uint32_t fill = 0);

    int32_t width() const { return bufferWidth; }
    int32_t height() const { return bufferHeight; }
    bool empty() const { return bufferWidth <= 0 || bufferHeight <= 0; }
    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < bufferWidth && y < bufferHeight; }

    // Callers test `inside` first; outside pixels are not part of the buffer.
    uint32_t at(int32_t x, int32_t y) const { return pixels[index(x, y)]; }
    void set(int32_t x, int32_t y, uint32_t colour) {
        pixels[index(x, y)] = colour;
        touch(x, y);
    }

    const std::vector<uint32_t>& data() const { return pixels; }

    // The bounding box of pixels written since the last takeDamage, half-open;
    // windows copy only that much to the screen.
    Rect takeDamage();
    void touchAll();

private:
    std::size_t index(int32_t x, int32_t y) const { return std::size_t(y) * std::size_t(bufferWidth) + std::size_t(x); }
    void touch(int32_t x, int32_t y);

    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
    std::vector<uint32_t> pixels;
    Rect damage;
    bool damaged = false;
};

// `source` laid over `destination` with a weight of 0 (destination only) to
// 255 (source only), each colour channel rounded on its own.
inline uint32_t blendColour(uint32_t destination, uint32_t source, unsigned weight) {
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        unsigned d = (destination >> shift) & 0xff, s = (source >> shift) & 0xff;
        result |= ((s * weight + d * (255 - weight) + 127) / 255) << shift;
    }
    return result;
}
