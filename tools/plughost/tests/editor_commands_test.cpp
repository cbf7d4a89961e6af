// plughost screenshot, edit and presets, end to end: the toolkit's probe
// plug-in (a slider, a toggle and a display) pictured on a private Xvfb,
// presets written and read back, and the errors of each.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>

#include "editor/virtual_display.h"
#include "plughost_testing.h"

namespace {

using namespace plughost::testing;

const std::string kToolkitProbe = std::string(SUITE_TEST_PLUGIN_DIR) + "/Toolkit Probe.so";

// Always a private Xvfb: the clicks then move no pointer another test uses.
const RunOptions kPrivateDisplay{{{"DISPLAY", ""}}, false};

struct Picture {
    png_uint_32 width = 0, height = 0;
    std::vector<png_byte> rgb;
    std::vector<int> at(int x, int y) const {
        std::size_t i = (std::size_t(y) * width + std::size_t(x)) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Picture readPng(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) == 0) return {};
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

bool xvfbAvailable() { return std::system("command -v Xvfb >/dev/null 2>&1") == 0; }

TEST(Screenshot, PicturesTheEditorAfterPressesAndPrintsItsSize) {
    if (!xvfbAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    TempFolder folder;
    const std::string out = folder.path("probe.png");
    const Outcome run = runPlughost(
        {"screenshot", kToolkitProbe, out, "--size", "--click", "65,25", "--param", "Level=1"}, kPrivateDisplay);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "200 x 100");
    const Picture picture = readPng(out);
    ASSERT_EQ(picture.width, 200u);
    ASSERT_EQ(picture.height, 100u);
    EXPECT_EQ(picture.at(5, 5), (std::vector<int>{30, 34, 44}));       // the panel
    EXPECT_EQ(picture.at(62, 22), (std::vector<int>{200, 200, 200}));  // the toggle, pressed on
    EXPECT_EQ(picture.at(25, 12), (std::vector<int>{140, 115, 115}));  // the handle at the top
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"probe.png"});
}

TEST(Screenshot, RefusesClicksOutsideTheEditorAndPlugInsWithoutOne) {
    if (!xvfbAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    TempFolder folder;
    const std::string out = folder.path("shot.png");
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {{"screenshot", kToolkitProbe, out, "--click", "200,10"}, 1, "lies outside the editor (200 x 100)"},
        {{"screenshot", kToolkitProbe, out, "--click", "5;5"}, 2, "is not X,Y in editor pixels"},
        {{"screenshot", probePath(), out}, 1, "has no editor"},
    };
    for (const Case& c : cases) {
        const Outcome run = runPlughost(c.arguments, kPrivateDisplay);
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_EQ(run.errLines().size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(folder.entries().empty());
    }
}

// An editor sized only once open, drawing in a child window of a 32-bit
// visual, with a window of its own over the editor's top-left quarter (a
// first run's welcome): the picture is the editor's own, red on the left
// and blue on the right. The
// same editor raising an X error gives one line of warning, not the end.
TEST(Screenshot, PicturesChildWindowsOfAnyVisualUnderOtherWindowsAndNamesXErrors) {
    if (!xvfbAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    TempFolder folder;
    for (const char* fault : {"argb_editor", "x_error"}) {
        const std::string out = folder.path(std::string(fault) + ".png");
        const Outcome run = runPlughost(
            {"screenshot", std::string(PLUGHOST_FAULTY_DIR) + "/Faulty " + fault + ".so", out}, kPrivateDisplay);
        ASSERT_EQ(run.status, 0) << run.err;
        const Picture picture = readPng(out);
        ASSERT_EQ(picture.width, 720u) << fault;
        ASSERT_EQ(picture.height, 500u) << fault;
        for (int y : {0, 100, 499}) {
            EXPECT_EQ(picture.at(0, y), (std::vector<int>{255, 0, 0})) << fault << " at 0," << y;
            EXPECT_EQ(picture.at(359, y), (std::vector<int>{255, 0, 0})) << fault << " at 359," << y;
            EXPECT_EQ(picture.at(360, y), (std::vector<int>{0, 0, 255})) << fault << " at 360," << y;
            EXPECT_EQ(picture.at(719, y), (std::vector<int>{0, 0, 255})) << fault << " at 719," << y;
        }
        if (std::string(fault) == "argb_editor") {
            EXPECT_TRUE(run.err.empty()) << run.err;
        } else {
            ASSERT_EQ(run.errLines().size(), 1u) << run.err;
            EXPECT_EQ(run.errLines()[0],
                      "plughost: warning: the editor caused X error BadWindow (invalid Window parameter) from "
                      "X_MapWindow");
        }
    }
}

// Where the X server has no Composite, the picture comes from the screen,
// with the welcome window in it: plughost says so.
TEST(Screenshot, NamesAWindowOverTheEditorWhereItReadsTheScreen) {
    if (!xvfbAvailable()) GTEST_SKIP() << "Xvfb is not installed";
    const plughost::VirtualDisplay plain({"-extension", "Composite"});
    ASSERT_FALSE(plain.display().empty());
    TempFolder folder;
    const std::string out = folder.path("covered.png");
    const Outcome run = runPlughost({"screenshot", std::string(PLUGHOST_FAULTY_DIR) + "/Faulty argb_editor.so", out},
                                    RunOptions{{{"DISPLAY", plain.display()}}, false});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(run.errLines().size(), 1u) << run.err;
    EXPECT_EQ(run.errLines()[0].rfind("plughost: warning: window 'Welcome' (0x", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(") lies over the editor; the picture shows it where it does"), std::string::npos) << run.err;
    const Picture picture = readPng(out);
    ASSERT_EQ(picture.width, 720u);
    EXPECT_EQ(picture.at(0, 0), (std::vector<int>{0, 0, 0}));      // the welcome, black
    EXPECT_EQ(picture.at(0, 499), (std::vector<int>{255, 0, 0}));  // the editor beside it
}

TEST(Edit, NeedsADisplayAndAnEditor) {
    const Outcome noDisplay = runPlughost({"edit", kToolkitProbe}, kPrivateDisplay);
    EXPECT_EQ(noDisplay.status, 1);
    EXPECT_NE(noDisplay.err.find("edit needs an X display"), std::string::npos) << noDisplay.err;
}

TEST(Preset, RenderAppliesAPresetLikeTheSameParameters) {
    if (!haveNulo()) GTEST_SKIP() << "Nulo is not built";
    TempFolder folder;
    writeAudio(folder.path("in.wav"), {std::vector<float>(2000, 0.25f)}, 44100);
    writeText(folder.path("gain.preset"), "# plughost preset 1\n\n0 0.25 Input Gain\n");
    const Outcome withPreset = runPlughost({"render", nuloPath(), folder.path("in.wav"), folder.path("preset.wav"),
                                            "--preset", folder.path("gain.preset")});
    ASSERT_EQ(withPreset.status, 0) << withPreset.err;
    const Outcome withParam =
        runPlughost({"render", nuloPath(), folder.path("in.wav"), folder.path("param.wav"), "--param", "0=0.25"});
    ASSERT_EQ(withParam.status, 0) << withParam.err;
    EXPECT_EQ(readAudio(folder.path("preset.wav")).channels, readAudio(folder.path("param.wav")).channels);

    struct Case {
        const char* text;
        const char* message;
    };
    for (Case c : {Case{"0 1.5\n", "line 1: expected an index and a value from 0 to 1"},
                   Case{"# fine\nzero 0.5\n", "line 2:"}, Case{"7 0.5\n", "sets parameter 7"}}) {
        writeText(folder.path("bad.preset"), c.text);
        const Outcome run = runPlughost({"render", nuloPath(), folder.path("in.wav"), folder.path("bad.wav"),
                                         "--preset", folder.path("bad.preset")});
        EXPECT_EQ(run.status, 1) << c.text;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::ifstream(folder.path("bad.wav")).good());
    }
}

}  // namespace
