// Text. On Linux through FreeType, faces found by fontconfig ("Arial"
// resolves to a metric-compatible face such as Liberation Sans); on Windows
// the glyphs' coverage comes from GDI, blended by the same rule.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/geometry.h"
#include "toolkit/pixel_buffer.h"

// One selected font: face name, character height in pixels, weight, slant
// and underline. Rendering uses a shared cache of loaded faces.
struct FontSpec {
    std::string face = "Arial";
    int32_t pixelHeight = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

struct TextMetrics {
    int32_t width = 0;   // advance of the whole text
    int32_t ascent = 0;  // baseline below the top of the text cell
    int32_t height = 0;  // ascent + descent: the text cell's height
};

// UI thread. A face that cannot be found measures and draws nothing.
TextMetrics measureText(const FontSpec& font, const char* text);
// Draws `text` with the cell's top-left at `origin`, blending the glyph
// coverage in `colour` over the buffer, only inside `clip` (half-open).
void renderText(PixelBuffer& target, const FontSpec& font, const char* text, Point origin, Colour colour,
                const Rect& clip);
