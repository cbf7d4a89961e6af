// Host threads meeting the audio thread. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "effectlib/parameter_ramp.h"
#include "tests/plugin_files.h"
#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

// Two race tests pit host threads against the audio thread. In the first, a setter thread flips a
// ParameterRamp's target between 0 and 1 while the main thread advances it and reads it; the test
// then checks that every value read stayed within 0..1. In the second, run for each shipped
// plug-in, an interface thread sets, reads and displays every parameter round after round until a
// flag stops it, while the main thread processes 200 blocks.
TEST(ParameterRampThreads, SettingWhileAdvancingIsRaceFree) {
    ParameterRamp ramp(64, 0.0f);
    std::thread setter([&] {
        for (int i = 0; i < 20000; ++i) ramp.setTarget(static_cast<float>(i % 2));
    });
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        ramp.advance();
        const float value = ramp.getCurrent();
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    setter.join();
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LE(highest, 1.0f);
}

class EveryPluginThreads : public EveryDeliverableTest {};

// A user-interface thread sets, reads and displays parameters while the
// audio thread processes.
TEST_P(EveryPluginThreads, ParametersChangeWhileProcessing) {
    Effect effect(library, host);
    effect.resume();
    const VstInt32 parameters = effect->numParams;
    std::atomic<bool> done{false};
    std::thread interface([&] {
        for (int round = 0; !done.load(); ++round) {
            for (VstInt32 i = 0; i < parameters; ++i) {
                effect.setParameter(i, static_cast<float>((round * 7 + i) % 11) / 10.0f);
                effect.getParameter(i);
                textFromOpcode(effect.get(), effGetParamDisplay, i);
            }
        }
    });
    const std::vector<float> input(256, 0.25f);
    for (int block = 0; block < 200; ++block) effect.processReplacing(input, input);
    done = true;
    interface.join();
}

INSTANTIATE_TEST_SUITE_P(Shipped, EveryPluginThreads, ::testing::ValuesIn(shippedPlugins()),
                         [](const auto& info) { return testName(info.param); });

}  // namespace
