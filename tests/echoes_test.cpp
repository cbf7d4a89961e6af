// What the two one-beat echoes do alike, through their binary interfaces:
// they share their delay lines and beat counter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/plugin_files.h"
#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

// With one input of alternating sign on both sides and an even delay, the
// lines hold at every frame a value of the input's sign, so the side whose
// echo is turned down shows in the sign of left - right.
bool rightTurnedDownAt(const Effect::Stereo& out, const std::vector<float>& input, std::size_t frame) {
    return (out.left[frame] - out.right[frame]) * input[frame] > 0.0f;
}

// Frames on which the turned-down side changes, from `from` on.
std::vector<std::size_t> sideChanges(const Effect::Stereo& out, const std::vector<float>& input, std::size_t from) {
    std::vector<std::size_t> changes;
    for (std::size_t i = from + 1; i < out.left.size(); ++i)
        if (rightTurnedDownAt(out, input, i) != rightTurnedDownAt(out, input, i - 1)) changes.push_back(i);
    return changes;
}

constexpr std::size_t kBeat100 = 26460;  // one beat at 100 BPM and 44100 Hz

class Echo : public EveryDeliverableTest {};

TEST_P(Echo, NewSampleRateMovesTheBeatAtOnceAndTheDelayAtSuspend) {
    Effect effect(library, host);
    effect.setSampleRate(48000.0f);
    // Lines made at 44100 Hz: D stays 26460, while K = 28800 at 100 BPM.
    const auto input = alternating(90000);
    const auto out = effect.processReplacing(input);
    EXPECT_EQ(firstDifference(out), 26460u);
    EXPECT_TRUE(rightTurnedDownAt(out, input, 26460));
    EXPECT_EQ(sideChanges(out, input, 26460), (std::vector<std::size_t>{28799, 57599, 86399}));

    effect.suspend();
    EXPECT_EQ(firstDifference(effect.processReplacing(alternating(30000))), 28800u);
}

// Over more than a beat, so the echoes are compared as well as the dry sound.
TEST_P(Echo, ProcessAddsWhatProcessReplacingWrites) {
    for (const auto& input : {alternating(kBeat100 + 500), noise(kBeat100 + 500, 3)}) {
        Effect adding(library, host), replacing(library, host);
        expectProcessAdds(adding, replacing, input, 9.0f);
    }
}

TEST_P(Echo, OddBlocksChangeNothing) {
    Effect disturbed(library, host), calm(library, host);
    for (Effect* effect : {&disturbed, &calm}) effect->setSampleRate(48000.0f);
    sendOddBlocks(disturbed);
    // Not one frame counted or filtered: the sides change on the same frames.
    const auto input = alternating(60000);
    const auto a = disturbed.processReplacing(input);
    const auto b = calm.processReplacing(input);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

INSTANTIATE_TEST_SUITE_P(OneBeat, Echo, ::testing::Values("Ketterhollow Tivenn", "Ketterhollow Zephrin"),
                         [](const auto& info) { return testName(info.param); });

}  // namespace
