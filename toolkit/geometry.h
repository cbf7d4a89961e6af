// The small value types every part of the editor toolkit uses.
#pragma once

#include <algorithm>
#include <cstdint>

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

inline bool operator==(Point a, Point b) { return a.x == b.x && a.y == b.y; }

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    Rect() = default;
    // Stored as given: views keep exactly the rectangle they were handed.
    Rect(int32_t leftEdge, int32_t topEdge, int32_t rightEdge, int32_t bottomEdge)
        : left(leftEdge), top(topEdge), right(rightEdge), bottom(bottomEdge) {}
    // From two corners in any order: left/top the smaller coordinates.
    static Rect fromCorners(Point a, Point b) {
        return Rect(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    }

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    Point topLeft() const { return {left, top}; }

    // Views test points with the edges included.
    bool containsInclusive(Point p) const { return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom; }
    bool containsHalfOpen(Point p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
    // Touching edges count as overlap.
    bool overlaps(const Rect& other) const {
        return !(other.right < left || other.left > right || other.bottom < top || other.top > bottom);
    }
    Rect offset(int32_t dx, int32_t dy) const { return Rect(left + dx, top + dy, right + dx, bottom + dy); }
};

inline bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Red, green, blue and a spare byte that never reaches the screen.
struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t spare = 0;

    // red + 256 * green + 65536 * blue: the word the pixel buffers hold.
    uint32_t platformColour() const { return red + 256u * green + 65536u * blue; }
    static Colour fromPlatform(uint32_t word) {
        return {uint8_t(word & 0xff), uint8_t((word >> 8) & 0xff), uint8_t((word >> 16) & 0xff), 0};
    }
    bool sameRgb(Colour other) const { return red == other.red && green == other.green && blue == other.blue; }
};

inline bool operator==(Colour a, Colour b) { return a.sameRgb(b) && a.spare == b.spare; }
inline bool operator!=(Colour a, Colour b) { return !(a == b); }

namespace namedColours {
constexpr Colour black{0, 0, 0, 0};
constexpr Colour white{255, 255, 255, 0};
constexpr Colour red{255, 0, 0, 0};
constexpr Colour grey{127, 127, 127, 0};
constexpr Colour magenta{255, 0, 255, 0};
constexpr Colour cyan{0, 255, 255, 0};
constexpr Colour yellow{255, 255, 0, 0};
constexpr Colour green{0, 255, 0, 0};
constexpr Colour blue{0, 0, 255, 0};
// Every new bitmap treats white as see-through.
constexpr Colour transparentDefault{255, 255, 255, 0};
}  // namespace namedColours
