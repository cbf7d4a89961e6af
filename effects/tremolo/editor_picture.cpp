// Writes a picture of the UNDULIX editor as a PNG file: the effect's record
// opens its editor on the off-screen platform, and the window's pixels are
// saved. Usage: undulix_editor_picture <file.png> [<parameter>=<value> ...]
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/effect_base.h"
#include "toolkit/platform/offscreen_platform.h"

namespace {

// The effect gets a host that answers only the version query (2400) and returns 0 for every other
// opcode.
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// libpng reports errors by a long jump back here; nothing that needs
// destroying is made after the jump point.
bool encodePng(png_structp png, png_infop info, FILE* file, const PixelBuffer& pixels, std::vector<png_byte>& row) {
    // libpng long-jumps here on an error, setjmp then returns nonzero and the function reports
    // false, leaving the caller to destroy the structs and remove the partial file.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    // The rows are 8-bit RGB with no alpha, so `row` must hold width × 3 bytes, as writePng sizes
    // it.
    png_set_IHDR(png, info, pixels.width(), pixels.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < pixels.height(); ++y) {
        for (int32_t x = 0; x < pixels.width(); ++x) {
            // A word 0x00332211 is written as red 0x11, green 0x22, blue 0x33; the top byte is
            // dropped.
            const uint32_t word = pixels.at(x, y);  // red in the lowest byte
            row[std::size_t(x) * 3] = png_byte(word & 0xff);
            row[std::size_t(x) * 3 + 1] = png_byte((word >> 8) & 0xff);
            row[std::size_t(x) * 3 + 2] = png_byte((word >> 16) & 0xff);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

// Written beside the target and renamed when complete.
bool writePng(const PixelBuffer& pixels, const std::string& path) {
    // The picture is written to "<path>.part" first, so the target name only ever holds a finished
    // file.
    const std::string partial = path + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<png_byte> row(std::size_t(pixels.width()) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // The info struct is made only when the write struct exists; a null info skips encoding and
    // reports failure.
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = info != nullptr && encodePng(png, info, file, pixels, row);
    // Both structs are destroyed whether encoding succeeded or not, before the file is closed.
    png_destroy_write_struct(&png, &info);
    // Buffered bytes are flushed by fclose, so a failed close also counts as not written.
    written = std::fclose(file) == 0 && written;
    // Renaming happens only after a complete write; when the rename itself fails, the partial file
    // is removed as well.
    if (written && std::rename(partial.c_str(), path.c_str()) == 0) return true;
    std::remove(partial.c_str());
    return false;
}

}  // namespace

// Exit codes are 2 for bad usage, 1 when the effect or the file fails, and 0 on success.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <file.png> [<parameter index>=<value> ...]\n", argv[0]);
        return 2;
    }
    OffscreenPlatform offscreen;
    EffectBase* effect = createDeliverableEffect(hostCallback);
    if (effect == nullptr) {
        std::fprintf(stderr, "error: the effect could not be made\n");
        return 1;
    }
    AEffect* record = effect->getRecord();
    // Each argument after the file name sets a parameter before the editor opens, e.g. "1=0.5"
    // sets parameter 1 to 0.5, so the picture shows those values.
    for (int i = 2; i < argc; ++i) {
        int index = 0;
        float value = 0.0f;
        if (std::sscanf(argv[i], "%d=%f", &index, &value) != 2) {
            std::fprintf(stderr, "error: %s is not <parameter index>=<value>\n", argv[i]);
            // The effect is closed before the usage exit so that nothing opened is left behind.
            record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
            return 2;
        }
        record->setParameter(record, index, value);
    }
    // The off-screen platform is passed where a host passes its window, and `lastWindow` is then
    // the window the editor made.
    record->dispatcher(record, effEditOpen, 0, 0, &offscreen, 0.0f);
    bool written = false;
    // If no window was made, `written` stays false and the program reports the write error.
    if (OffscreenWindow* window = offscreen.lastWindow) {
        // A paint of the whole window is queued and the idle call performs it, so the surface
        // holds the full picture before it is saved.
        window->queuePaint(Rect(0, 0, window->surface().width(), window->surface().height()));
        record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
        written = writePng(window->surface(), argv[1]);
    }
    // The editor and the effect are closed whether or not the file was written.
    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0.0f);
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    if (!written) {
        std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
