// The UNDULIX editor in a build that holds only its background bitmap: the
// controls whose bitmaps are missing are empty, and the editor still opens,
// draws, takes presses and closes.
#include <gtest/gtest.h>

#include "effects/tremolo/editor_fixture.h"

namespace {

using UndulixEditorMissingArt = undulix_editor::EditorTest;

TEST_F(UndulixEditorMissingArt, OpensWithEmptyControls) {
    open();

    // Presses inside where the buttons would be, and on the about spot.
    const Point presses[] = {{114, 71}, {143, 168}, {277, 22}, {140, 225}, {51, 236}, {205, 245}};
    for (const Point where : presses) {
        queueClick(where);
        idle();
        platform.now += 50;
    }
    EXPECT_EQ(getParameter(1), 0.0f);
    EXPECT_EQ(getParameter(2), 0.0f);
    EXPECT_EQ(getParameter(3), 0.0f);
    EXPECT_EQ(getParameter(7), 0.0f);

    // Where the buttons would be, the panel shows through.
    const undulix_editor::Artwork background(128);
    for (const Point where : presses)
        EXPECT_EQ(window->surface().at(where.x, where.y), background.platformAt(where.x, where.y))
            << where.x << "," << where.y;
    close();
}

}  // namespace
