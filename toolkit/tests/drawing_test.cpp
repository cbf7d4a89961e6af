// Which pixels each drawing operation touches, bitmaps from resources with
// their transparent colour, and where text lands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/bitmap_resources.h"
#include "toolkit/drawing_context.h"
#include "toolkit/tests/toolkit_fixture.h"

namespace {

// Unlike the black (all-zero) start of a fresh buffer and unlike white, so counting or bounding
// this colour picks out only what the operation under test painted.
constexpr Colour kInk{10, 200, 30, 0};

// Members initialise in declaration order, so pixels exists before context takes its address.
struct Canvas {
    PixelBuffer pixels{24, 24};
    DrawingContext context{nullptr, &pixels, nullptr};
};

// Scans row by row, top to bottom and then left to right, so the result is ordered by y and then
// x. Any non-zero raw value counts, so pixels of every colour show up against the zero-filled
// buffer.
std::vector<Point> inked(const PixelBuffer& buffer) {
    std::vector<Point> points;
    for (int32_t y = 0; y < buffer.height(); ++y)
        for (int32_t x = 0; x < buffer.width(); ++x)
            if (buffer.at(x, y) != 0) points.push_back({x, y});
    return points;
}

// The default clip reaches far past this 24 x 24 buffer.
TEST(DrawingContext, StartsWithWhitePenBlackBrushWhiteTextAndDefaultClip) {
    Canvas canvas;
    EXPECT_EQ(canvas.context.getFrameColour(), namedColours::white);
    EXPECT_EQ(canvas.context.getFillColour(), namedColours::black);
    EXPECT_EQ(canvas.context.getFontColour(), namedColours::white);
    EXPECT_EQ(canvas.context.getClipRect(), Rect(0, 0, 1000, 1000));
}

// Rect(0, 0, 10, 10) fills columns and rows 1 to 9 only: 9 x 9 = 81 pixels, and the box Rect(1, 1,
// 10, 10) is read as half-open.
TEST(DrawingContext, FillRectLeavesOutTheLeftColumnTopRowAndFarEdges) {
    Canvas canvas;
    canvas.context.setFillColour(kInk);
    canvas.context.fillRect(Rect(0, 0, 10, 10));
    EXPECT_EQ(countPixels(canvas.pixels, kInk), 81);
    EXPECT_EQ(boundingBox(canvas.pixels, [](Colour c) { return c == kInk; }), Rect(1, 1, 10, 10));
}

TEST(DrawingContext, DrawRectOutlinesIncludingRightColumnAndBottomRow) {
    Canvas canvas;
    canvas.context.setFrameColour(kInk);
    canvas.context.drawRect(Rect(0, 0, 10, 10));
    // Each side covers 0 to 10 inclusive, so 11 pixels per side; 4 x 11 minus the 4 shared corners
    // gives 40.
    EXPECT_EQ(countPixels(canvas.pixels, kInk), 40);  // the perimeter of 11 x 11 pixels
    for (int32_t i = 0; i <= 10; ++i) {
        EXPECT_EQ(pixelAt(canvas.pixels, i, 0), kInk);
        EXPECT_EQ(pixelAt(canvas.pixels, i, 10), kInk);
        EXPECT_EQ(pixelAt(canvas.pixels, 0, i), kInk);
        EXPECT_EQ(pixelAt(canvas.pixels, 10, i), kInk);
    }
    // The outline leaves the interior as the buffer started.
    EXPECT_EQ(pixelAt(canvas.pixels, 5, 5), namedColours::black);
}

// The start point is drawn and the end point is not, whichever way the line runs: (4, 6) to (4, 2)
// inks rows 6, 5, 4 and 3. A zero-length line inks nothing.
TEST(DrawingContext, LinesLeaveOutTheirEndPixel) {
    struct Case {
        Point from, to;
        std::vector<Point> pixels;
    };
    const Case cases[] = {
        {{2, 3}, {6, 3}, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
        {{4, 6}, {4, 2}, {{4, 3}, {4, 4}, {4, 5}, {4, 6}}},
        {{1, 1}, {4, 4}, {{1, 1}, {2, 2}, {3, 3}}},
        {{3, 3}, {3, 3}, {}},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        canvas.context.moveTo(c.from);
        canvas.context.lineTo(c.to);
        std::vector<Point> expected = c.pixels;
        // Puts the expected points into the same y-then-x order that inked returns, so the vectors
        // compare equal.
        std::sort(expected.begin(), expected.end(),
                  [](Point a, Point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        EXPECT_EQ(inked(canvas.pixels), expected) << "from " << c.from.x << "," << c.from.y;
    }
}

TEST(DrawingContext, DottedPenDrawsEveryOtherPixel) {
    Canvas canvas;
    canvas.context.setLineStyle(kLineDotted);
    canvas.context.moveTo({0, 0});
    canvas.context.lineTo({6, 0});
    // Without its end pixel the line covers x = 0 to 5, and every other pixel of those gives 0, 2
    // and 4.
    EXPECT_EQ(inked(canvas.pixels), (std::vector<Point>{{0, 0}, {2, 0}, {4, 0}}));
}

TEST(DrawingContext, DrawModesCombinePenAndDestination) {
    // With these values, Or gives 0x12ff5f. Xor gives 0x12cb59, whose complement masked to 24 bits
    // is 0xed34a6. The mask expects the top byte of the raw value to be zero.
    const uint32_t destination = 0x123456, pen = 0x00ff0f;
    struct Case {
        int32_t mode;
        uint32_t expected;
    };
    for (const Case& c : {Case{kDrawCopy, pen}, Case{kDrawOr, destination | pen},
                          Case{kDrawNotXor, ~(destination ^ pen) & 0xffffffu}}) {
        PixelBuffer pixels(4, 4, destination);
        DrawingContext context(nullptr, &pixels, nullptr);
        context.setDrawMode(c.mode);
        context.setFrameColour(Colour::fromPlatform(pen));
        context.moveTo({1, 1});
        // The end pixel is left out, so only (1, 1) changes; (2, 1) must keep the destination
        // value.
        context.lineTo({2, 1});
        EXPECT_EQ(pixels.at(1, 1), c.expected) << "mode " << c.mode;
        EXPECT_EQ(pixels.at(2, 1), destination);
    }
}

TEST(DrawingContext, ClipRectIsHalfOpenAndDrawingStaysInsideTheBuffer) {
    Canvas canvas;
    canvas.context.setClipRect(Rect(5, 5, 9, 8));
    canvas.context.setFillColour(kInk);
    // The fill starts far outside the clip, so the left column and top row that fillRect leaves
    // out fall outside it too. The bounding box is then exactly the clip: columns 5 to 8 and rows
    // 5 to 7.
    canvas.context.fillRect(Rect(-100, -100, 100, 100));
    EXPECT_EQ(boundingBox(canvas.pixels, [](Colour c) { return c == kInk; }), Rect(5, 5, 9, 8));

    canvas.context.resetClipRect();
    // After the reset the clip is again larger than the buffer, yet all 24 x 24 = 576 pixels are
    // inked and writes past the edges are dropped.
    canvas.context.fillRect(Rect(-1000, -1000, 1000, 1000));  // far past every edge
    EXPECT_EQ(countPixels(canvas.pixels, kInk), 24 * 24);
}

TEST(DrawingContext, FontIdsSizesAndStylesFollowTheTable) {
    struct Case {
        int32_t id, size, style;
        int32_t expectedId, expectedSize;
        const char* face;
        bool bold;
    };
    const Case cases[] = {
        {9, 0, 0, 0, 12, "Arial", true},  // unknown ids become 0, always bold
        {-1, 0, 0, 0, 12, "Arial", true},  {5, 0, 0, 5, 10, "Arial", false},  {5, 0, kFontBold, 5, 10, "Arial", true},
        {7, 0, 0, 7, 13, "Symbol", false}, {3, 20, 0, 3, 20, "Arial", false},
    };
    for (const Case& c : cases) {
        Canvas canvas;
        canvas.context.setFont(c.id, c.size, c.style);
        EXPECT_EQ(canvas.context.getFontId(), c.expectedId);
        EXPECT_EQ(canvas.context.getFontSize(), c.expectedSize);
        EXPECT_EQ(canvas.context.getFontSpec().face, c.face);
        EXPECT_EQ(canvas.context.getFontSpec().pixelHeight, c.expectedSize);
        EXPECT_EQ(canvas.context.getFontSpec().bold, c.bold) << "id " << c.id;
    }
}

// With an opaque background the text cell is painted in the fill colour, so
// where the cell lands shows the alignment exactly.
TEST(DrawingContext, DrawStringPlacesTheTextCellByAlignment) {
    const Rect box(10, 20, 110, 50);
    const char* text = "0.50";
    // The value 7 is none of the named alignments and is expected to place the cell like left
    // alignment.
    for (int32_t alignment : {int32_t(kAlignLeft), int32_t(kAlignCentre), int32_t(kAlignRight), 7}) {
        PixelBuffer pixels(140, 70);
        DrawingContext context(nullptr, &pixels, nullptr);
        context.setFont(3);
        context.setFillColour(kInk);
        context.setFontColour(namedColours::white);
        int32_t width = context.getStringWidth(text);
        // Guards against a zero width, which would make the placement checks below meaningless.
        ASSERT_GT(width, 10);
        context.drawString(text, box, true, alignment);

        Rect cell = boundingBox(pixels, [](Colour c) { return c == kInk; });
        // The box is 100 wide. For a width of 24, centre gives 10 + (100 - 24) / 2 = 48 and right
        // gives 110 - 24 = 86. Left and any other value give 11, one pixel in from the box edge.
        int32_t expectedLeft = alignment == kAlignCentre  ? box.left + (box.width() - width) / 2
                               : alignment == kAlignRight ? box.right - width
                                                          : box.left + 1;
        EXPECT_EQ(cell.left, expectedLeft) << "alignment " << alignment;
        EXPECT_EQ(cell.width(), width);
        // Vertically centred: equal room above and below, to a pixel.
        EXPECT_LE(std::abs((cell.top - box.top) - (box.bottom - cell.bottom)), 1);
        EXPECT_GE(cell.height(), 12);
        // The glyphs are drawn inside the cell.
        Rect ink = boundingBox(pixels, [](Colour c) { return c.red > 128 && c.blue > 128; });
        EXPECT_GE(ink.left, cell.left);
        EXPECT_LE(ink.right, cell.right);
    }
}

TEST(DrawingContext, DrawStringIsClippedToItsRectangleAndIgnoresNull) {
    PixelBuffer pixels(60, 30);
    DrawingContext context(nullptr, &pixels, nullptr);
    context.setFont(1);
    // Null text is ignored and draws nothing.
    context.drawString(nullptr, Rect(0, 0, 60, 30));
    EXPECT_EQ(inked(pixels).size(), 0u);
    // Eight wide glyphs overflow the 20-pixel box. With no background, only glyph pixels are
    // painted, and red != 0 finds them against the black buffer.
    context.drawString("WWWWWWWW", Rect(10, 5, 30, 25), false, kAlignLeft);
    Rect ink = boundingBox(pixels, [](Colour c) { return c.red != 0; });
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 30);
    EXPECT_GE(ink.top, 5);
    EXPECT_LE(ink.bottom, 25);
}

TEST(BackBufferContext, ClearsToItsColourAndCopiesBlocksOut) {
    const Colour clear{5, 6, 7, 0};
    // The clip starts as the buffer's own 6 x 4 size, and all 24 pixels hold the clear colour.
    BackBufferContext buffer(nullptr, 6, 4, clear);
    EXPECT_EQ(buffer.getClipRect(), Rect(0, 0, 6, 4));
    EXPECT_EQ(countPixels(*buffer.getDeviceContext(), clear), 24);
    buffer.drawPoint({2, 1}, kInk);

    PixelBuffer window(10, 10);
    DrawingContext target(nullptr, &window, nullptr);
    // Buffer (0, 0) lands at window (7, 7), so the point at (2, 1) lands at (9, 8). The 10 x 10
    // window keeps only columns 7 to 9 and rows 7 to 9: 3 x 3 = 9 pixels.
    buffer.copyTo(&target, Rect(7, 7, 13, 11), Point{0, 0});  // reaches past the window
    EXPECT_EQ(pixelAt(window, 9, 8), kInk);
    EXPECT_EQ(pixelAt(window, 7, 7), clear);
    EXPECT_EQ(countPixels(window, clear) + countPixels(window, kInk), 9);
}

TEST(Bitmap, LoadsFromItsResourceIdWithItsPixels) {
    Bitmap* bitmap = new Bitmap(kPatternBitmap);
    ASSERT_TRUE(bitmap->isLoaded());
    EXPECT_EQ(bitmap->getWidth(), 4);
    EXPECT_EQ(bitmap->getHeight(), 3);
    // A new bitmap starts with one reference, which the release below gives back.
    EXPECT_EQ(bitmap->getReferenceCount(), 1);
    EXPECT_EQ(bitmap->getTransparentColour(), namedColours::transparentDefault);
    const PixelBuffer& image = *bitmap->getHandle();
    EXPECT_EQ(pixelAt(image, 0, 0), namedColours::red);
    EXPECT_EQ(pixelAt(image, 2, 0), namedColours::blue);
    EXPECT_EQ(pixelAt(image, 3, 1), (Colour{127, 127, 127, 0}));
    EXPECT_EQ(pixelAt(image, 2, 2), namedColours::yellow);
    bitmap->release();
}

TEST(Bitmap, MissingResourceIsEmptyAndDrawsNothing) {
    // An id with no resource gives an unloaded 0 x 0 bitmap. Drawing it in either mode leaves the
    // buffer untouched, and it still needs its release.
    Bitmap* missing = new Bitmap(9999);
    EXPECT_FALSE(missing->isLoaded());
    EXPECT_EQ(missing->getWidth(), 0);
    EXPECT_EQ(missing->getHeight(), 0);
    PixelBuffer pixels(8, 8);
    DrawingContext context(nullptr, &pixels, nullptr);
    missing->draw(&context, Rect(0, 0, 8, 8), Point{0, 0});
    missing->drawTransparent(&context, Rect(0, 0, 8, 8), Point{0, 0});
    EXPECT_TRUE(inked(pixels).empty());
    missing->release();
}

TEST(Bitmap, CorruptImageBytesDecodeToNothing) {
    const unsigned char truncated[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
    // A header cut short and a null pointer with length zero both yield an empty result.
    EXPECT_TRUE(decodePng(truncated, sizeof truncated).empty());
    EXPECT_TRUE(decodePng(nullptr, 0).empty());
}

TEST(Bitmap, DrawCopiesABlockFromTheSourcePoint) {
    Bitmap* bitmap = new Bitmap(kPatternBitmap);
    PixelBuffer pixels(8, 8);
    DrawingContext context(nullptr, &pixels, nullptr);
    // The 2 x 2 destination is read from image point (1, 1) onward. Only 3 pixels count as inked
    // because image (1, 1) is black, the same as the untouched buffer.
    bitmap->draw(&context, Rect(5, 5, 7, 7), Point{1, 1});
    EXPECT_EQ(pixelAt(pixels, 5, 5), namedColours::black);    // image (1, 1)
    EXPECT_EQ(pixelAt(pixels, 6, 5), namedColours::white);    // image (2, 1)
    EXPECT_EQ(pixelAt(pixels, 5, 6), namedColours::magenta);  // image (1, 2)
    EXPECT_EQ(pixelAt(pixels, 6, 6), namedColours::yellow);   // image (2, 2)
    EXPECT_EQ(inked(pixels).size(), 3u);
    bitmap->release();
}

TEST(Bitmap, DrawTransparentKeepsTheBackgroundUnderPureWhiteOnly) {
    Bitmap* bitmap = new Bitmap(kPatternBitmap);
    const Colour dark{20, 20, 20, 0};
    // Filled with a dark colour first, so pixels kept from the background can be told apart from
    // copied ones.
    PixelBuffer pixels(4, 3, dark.platformColour());
    DrawingContext context(nullptr, &pixels, nullptr);
    bitmap->drawTransparent(&context, Rect(0, 0, 4, 3), Point{0, 0});
    const PixelBuffer& image = *bitmap->getHandle();
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) {
            // With the default transparent colour, white image pixels show the background and
            // every other pixel is copied.
            Colour expected = pixelAt(image, x, y) == namedColours::white ? dark : pixelAt(image, x, y);
            EXPECT_EQ(pixelAt(pixels, x, y), expected) << x << "," << y;
        }

    // Another transparent colour: white is drawn, red is left out.
    bitmap->setTransparentColour(namedColours::red);
    // Assigning into the same object keeps the context pointing at it, so the second draw lands on
    // the refreshed buffer.
    pixels = PixelBuffer(4, 3, dark.platformColour());
    bitmap->drawTransparent(&context, Rect(0, 0, 4, 3), Point{0, 0});
    EXPECT_EQ(pixelAt(pixels, 3, 0), namedColours::white);
    EXPECT_EQ(pixelAt(pixels, 0, 0), dark);
    bitmap->release();
}

TEST(Bitmap, ReferencesKeepItUntilTheLastRelease) {
    Bitmap* bitmap = new Bitmap(kHandleBitmap);
    // A retain matched by one release must leave the bitmap alive with one reference.
    bitmap->retain();
    bitmap->release();
    EXPECT_EQ(bitmap->getReferenceCount(), 1);
    EXPECT_EQ(bitmap->getWidth(), 19);  // still alive: ASan would see a use after free
    bitmap->release();
}

}  // namespace
