/*
 * Measures and draws single-byte text with FreeType faces chosen by fontconfig. A process-wide
 * cache keeps one loaded face per face name, weight and slant. Both public functions hold the
 * cache's mutex while they fetch that face, set it to the requested pixel height and read its
 * metrics, which FreeType gives in 26.6 fixed point and the code turns into whole pixels.
 * renderText then renders each glyph, blends its coverage into the buffer, moves the pen by the
 * glyph's advance, and can add an underline.
 */
#include "toolkit/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <tuple>

namespace {

// Loaded faces by (face name, bold, italic), kept while the library is loaded.
class FaceCache {
public:
    // Faces are released before the library that created them. The cache is a function-local
    // static, so this runs when static objects are destroyed.
    ~FaceCache() {
        for (auto& entry : faces)
            if (entry.second != nullptr) FT_Done_Face(entry.second);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    // The face at the requested pixel height, or null; call under `mutex`.
    FT_Face face(const FontSpec& font) {
        // The FreeType library starts on first use. If it fails to start, the request gets null
        // and the next call tries again.
        if (library == nullptr && FT_Init_FreeType(&library) != 0) return nullptr;
        auto key = std::make_tuple(font.face, font.bold, font.italic);
        auto found = faces.find(key);
        // A failed load is also stored, as null, so a face that cannot be found is not searched
        // for again on later calls.
        FT_Face result = found != faces.end() ? found->second : (faces[key] = load(font));
        // The size is set on every call because one cached face serves every pixel height. A
        // height of zero or less becomes 1 pixel. A face that refuses the size gives null for this
        // call only.
        if (result != nullptr &&
            FT_Set_Pixel_Sizes(result, 0, FT_UInt(font.pixelHeight > 0 ? font.pixelHeight : 1)) != 0)
            return nullptr;
        return result;
    }

    std::mutex mutex;

private:
    FT_Face load(const FontSpec& font) {
        FcPattern* pattern = FcPatternCreate();
        if (pattern == nullptr) return nullptr;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.face.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        // Substitution fills in the configuration's aliases and defaults. FcFontMatch then returns
        // the closest installed font, which may belong to another family.
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (match == nullptr) return nullptr;
        FcChar8* file = nullptr;
        int index = 0;
        FT_Face face = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            // FC_INDEX picks the face inside a collection file. When it is absent, index stays 0.
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            if (FT_New_Face(library, reinterpret_cast<const char*>(file), index, &face) != 0) face = nullptr;
        }
        FcPatternDestroy(match);
        return face;
    }

    FT_Library library = nullptr;
    std::map<std::tuple<std::string, bool, bool>, FT_Face> faces;
};

FaceCache& cache() {
    static FaceCache faces;
    return faces;
}

// Adding 63 before shifting out the six fraction bits rounds up to whole pixels: 704 gives 11, and
// 705 gives 12.
int32_t roundUp26(FT_Pos value) { return int32_t((value + 63) >> 6); }

TextMetrics metricsOf(FT_Face face, const char* text) {
    TextMetrics metrics;
    metrics.ascent = roundUp26(face->size->metrics.ascender);
    // The descender is negative, so it is negated. The cell height is ascent plus descent, each
    // rounded up on its own.
    metrics.height = metrics.ascent + roundUp26(-face->size->metrics.descender);
    // Each byte is taken as a character code. A glyph that fails to load adds no width, and
    // advances are truncated rather than rounded.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c)
        if (FT_Load_Char(face, *c, FT_LOAD_DEFAULT) == 0) metrics.width += int32_t(face->glyph->advance.x >> 6);
    return metrics;
}

}  // namespace

TextMetrics measureText(const FontSpec& font, const char* text) {
    if (text == nullptr) return {};
    std::lock_guard<std::mutex> lock(cache().mutex);
    FT_Face face = cache().face(font);
    return face != nullptr ? metricsOf(face, text) : TextMetrics{};
}

void renderText(PixelBuffer& target, const FontSpec& font, const char* text, Point origin, Colour colour,
                const Rect& clip) {
    if (text == nullptr) return;
    std::lock_guard<std::mutex> lock(cache().mutex);
    FT_Face face = cache().face(font);
    if (face == nullptr) return;
    TextMetrics metrics = metricsOf(face, text);
    // The baseline lies ascent pixels below the cell's top, and each glyph bitmap is placed
    // against it using the glyph's bearings.
    int32_t baseline = origin.y + metrics.ascent, penX = origin.x;
    uint32_t ink = colour.platformColour();
    // Full coverage writes the ink as it is and partial coverage blends it. Pixels outside the
    // clip or the buffer are skipped.
    auto paint = [&](int32_t x, int32_t y, unsigned coverage) {
        if (coverage == 0 || !clip.containsHalfOpen({x, y}) || !target.inside(x, y)) return;
        target.set(x, y, coverage >= 255 ? ink : blendColour(target.at(x, y), ink, coverage));
    };
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; ++c) {
        if (FT_Load_Char(face, *c, FT_LOAD_RENDER) != 0) continue;
        const FT_Bitmap& glyph = face->glyph->bitmap;
        int32_t left = penX + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
        for (unsigned row = 0; row < glyph.rows; ++row)
            for (unsigned column = 0; column < glyph.width; ++column)
                paint(left + int32_t(column), top + int32_t(row), glyph.buffer[row * unsigned(glyph.pitch) + column]);
        penX += int32_t(face->glyph->advance.x >> 6);
    }
    // The underline lies one pixel below the baseline and runs from the origin to the final pen
    // position, at full coverage and under the same clip.
    if (font.underline)
        for (int32_t x = origin.x; x < penX; ++x) paint(x, baseline + 1, 255);
}
