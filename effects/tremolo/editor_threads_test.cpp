// The UNDULIX editor drawing on the user-interface thread while a host
// automates every parameter from another thread (run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "effects/tremolo/editor_fixture.h"

namespace {

using UndulixEditorThreads = undulix_editor::EditorTest;

TEST_F(UndulixEditorThreads, AutomationWhileTheEditorOpensDrawsAndCloses) {
    std::atomic<bool> stop{false};
    std::thread automation([&] {
        // Every parameter and one index past them, over the whole range.
        for (int i = 0; !stop.load(); ++i) record->setParameter(record, i % 10, static_cast<float>(i % 101) / 100.0f);
    });
    for (int round = 0; round < 20; ++round) {
        open();
        for (int pass = 0; pass < 20; ++pass) {
            if (pass % 5 == 0) {
                // A press on a waveform button, a switch or the about panel.
                const Point targets[] = {{114, 93}, {143, 168}, {51, 236}, {277, 22}};
                const Point where = targets[(round + pass / 5) % 4];
                queueClick(where);
            }
            idle();
            platform.now += 20;
        }
        close();
    }
    stop.store(true);
    automation.join();
}

}  // namespace
