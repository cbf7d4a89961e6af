// The built UNDULIX DLL's editor in a real Win32 window of a host: opened
// through the binary interface, painted, read back from the screen and
// compared with the picture the Linux build draws.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/plugtest.h"

using namespace plugtest;

namespace {

// Resource 1 of this test program: the Linux build's picture of the editor
// with its default settings.
constexpr int kLinuxPicture = 1;
// This is the editor's size, also used for the host window and the screen capture.
constexpr int kWidth = 300, kHeight = 262;
// The frequency display: its text comes from each platform's own font
// renderer, so only there may the pixels differ.
constexpr RECT kTextBox{31, 207, 72, 215};

// The pixels are stored row by row from the top, at y × width + x.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// Copies a block of `source` into a 32-bit picture.
Picture capture(HDC source, int width, int height) {
    Picture picture;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes a top-down bitmap, so row 0 of `bits` is the top row, matching the
    // Picture layout.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC memory = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // On failure the picture stays 0 × 0, which the tests' size checks then reject.
    if (section == nullptr) {
        DeleteDC(memory);
        return picture;
    }
    HGDIOBJ previous = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
    // GDI may batch the copy; flushing makes sure the bits are written before they are read.
    GdiFlush();
    picture.width = width;
    picture.height = height;
    const uint32_t* words = static_cast<const uint32_t*>(bits);
    picture.pixels.assign(words, words + std::size_t(width) * std::size_t(height));
    // Only the 0x00RRGGBB part is kept, so comparisons ignore whatever GDI leaves in the top byte.
    for (uint32_t& pixel : picture.pixels) pixel &= 0xffffffu;
    // The original bitmap is selected back before the section is deleted, since a bitmap still
    // selected into a DC cannot be deleted.
    SelectObject(memory, previous);
    DeleteObject(section);
    DeleteDC(memory);
    return picture;
}

// The bitmap is loaded as a DIB section so that capture can copy it like a screen; if it is
// missing, an empty picture is returned.
Picture linuxPicture() {
    HANDLE image =
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kLinuxPicture), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
    if (image == nullptr) return {};
    BITMAP facts{};
    GetObjectA(image, sizeof facts, &facts);
    HDC source = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(source, image);
    Picture picture = capture(source, int(facts.bmWidth), int(facts.bmHeight));
    SelectObject(source, previous);
    DeleteDC(source);
    DeleteObject(image);
    return picture;
}

// The box is half-open: x = 72 or y = 215 lies outside.
bool inTextBox(int x, int y) {
    return x >= kTextBox.left && x < kTextBox.right && y >= kTextBox.top && y < kTextBox.bottom;
}

class UndulixEditorWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.loaded()) << library.error();
        ASSERT_TRUE(effect);
        WNDCLASSA description{};
        description.lpfnWndProc = DefWindowProcA;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = "UndulixTestHost";
        // This runs for every test; once the class exists the call fails and CreateWindowExA uses
        // the class already registered.
        RegisterClassA(&description);
        // A visible popup at the origin, sized to the editor, gives a top-level window whose
        // client area is exactly what the editor fills.
        host = CreateWindowExA(0, "UndulixTestHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        if (host != nullptr) DestroyWindow(host);
    }

    // The host's loop: messages, then the editor's idle; `rounds` times.
    void idle(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
            effect.dispatch(effEditIdle);
        }
    }

    // The editor as the screen shows it, once painted.
    Picture shownEditor() {
        // The host and its children are repainted at once, and then three idles let the editor
        // draw what it leaves to idle time before the screen is read.
        RedrawWindow(host, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        idle(3);
        HDC screen = GetDC(host);
        Picture picture = capture(screen, kWidth, kHeight);
        ReleaseDC(host, screen);
        return picture;
    }

    std::string expectedClassName() {
        char name[32];
        // The name is "Plugin" plus the low 32 bits of the DLL's module handle in eight hex
        // digits, e.g. 0x180000000 gives "Plugin80000000".
        std::snprintf(name, sizeof name, "Plugin%08x",
                      unsigned(reinterpret_cast<uintptr_t>(GetModuleHandleA("UNDULIX.dll")) & 0xffffffffu));
        return name;
    }

    // The members are built in declaration order, and `effect` needs `library` and `testHost`, so
    // those must be declared before it.
    Library library{"UNDULIX"};
    TestHost testHost;
    Effect effect{library, testHost};
    HWND host = nullptr;
};

TEST_F(UndulixEditorWin32, OpensAChildWindowOfItsClassAndRemovesBothOnClose) {
    ERect* size = nullptr;
    ASSERT_EQ(effect.dispatch(effEditGetRect, 0, 0, &size), 1);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->right - size->left, kWidth);
    EXPECT_EQ(size->bottom - size->top, kHeight);

    effect.dispatch(effEditOpen, 0, 0, host);
    std::string className = expectedClassName();
    HWND editor = FindWindowExA(host, nullptr, className.c_str(), "Window");
    ASSERT_NE(editor, nullptr) << "no child window of class " << className;
    RECT bounds{};
    GetClientRect(editor, &bounds);
    EXPECT_EQ(bounds.right, kWidth);
    EXPECT_EQ(bounds.bottom, kHeight);
    EXPECT_TRUE(GetWindowLongPtrA(editor, GWL_STYLE) & WS_CHILD);

    effect.dispatch(effEditClose);
    // Closing must destroy the child window and also unregister its class from the DLL.
    EXPECT_FALSE(IsWindow(editor));
    WNDCLASSA unused;
    EXPECT_FALSE(GetClassInfoA(GetModuleHandleA("UNDULIX.dll"), className.c_str(), &unused));
}

TEST_F(UndulixEditorWin32, PaintsTheSamePixelsAsTheLinuxBuild) {
    Picture expected = linuxPicture();
    ASSERT_EQ(expected.width, kWidth);
    ASSERT_EQ(expected.height, kHeight);

    effect.dispatch(effEditOpen, 0, 0, host);
    Picture shown = shownEditor();
    effect.dispatch(effEditClose);
    ASSERT_EQ(shown.pixels.size(), expected.pixels.size());

    // Mismatches outside the text box are all counted but only the first five are reported, while
    // inside the box only pixels differing from the back colour are counted as ink.
    int differentOutside = 0, inkInside = 0;
    const uint32_t displayBack = 0x252525;  // the display's back colour (37, 37, 37)
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (inTextBox(x, y))
                inkInside += shown.at(x, y) != displayBack;
            else if (shown.at(x, y) != expected.at(x, y) && ++differentOutside <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown.at(x, y) << " instead of "
                              << expected.at(x, y);
        }
    EXPECT_EQ(differentOutside, 0);
    EXPECT_GT(inkInside, 10) << "the frequency display shows no text";
}

// A click the host's window system delivers as messages, released before the
// editor's next idle handles it, still presses the button under it.
TEST_F(UndulixEditorWin32, AQuickClickOnTheSawtoothButtonSelectsIt) {
    effect.dispatch(effEditOpen, 0, 0, host);
    HWND editor = FindWindowExA(host, nullptr, expectedClassName().c_str(), "Window");
    ASSERT_NE(editor, nullptr);
    shownEditor();
    const LPARAM sawtoothButton = MAKELPARAM(110, 90);
    // Both messages are posted before any idle, so the release is already queued when the editor
    // handles the press.
    PostMessageA(editor, WM_LBUTTONDOWN, MK_LBUTTON, sawtoothButton);
    PostMessageA(editor, WM_LBUTTONUP, 0, sawtoothButton);
    idle(3);
    // 0.25 is the value that the sawtooth button sends for parameter 1.
    EXPECT_EQ(effect.getParameter(1), 0.25f);
    effect.dispatch(effEditClose);
}

}  // namespace
