// What every shipped plug-in must do, whatever effect it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tests/plugin_files.h"
#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

class EveryPlugin : public EveryDeliverableTest {};

TEST_P(EveryPlugin, ExportsOnlyItsEntryPoints) {
#ifdef _WIN32
    const std::vector<std::string> entryPoints{"main"};
#else
    const std::vector<std::string> entryPoints{"VSTPluginMain", "main"};
#endif
    EXPECT_EQ(exportedSymbols(pluginPath(GetParam())), entryPoints);
}

TEST_P(EveryPlugin, TwoInstancesAreIndependentAndAlike) {
    Effect first(library, host), second(library, host), disturbed(library, host);
    ASSERT_TRUE(first && second && disturbed);
    for (Effect* effect : {&first, &second, &disturbed}) {
        effect->setSampleRate(44100.0f);
        effect->dispatch(effSetBlockSize, 0, 512);
        effect->resume();
    }
    // Changing every parameter of a third instance touches neither of the others.
    for (VstInt32 i = 0; i < disturbed->numParams; ++i) disturbed.setParameter(i, 0.9f);
    const auto left = noise(4096, 1), right = noise(4096, 2);
    disturbed.processReplacing(left, right);
    const auto a = first.processReplacing(left, right);
    const auto b = second.processReplacing(left, right);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST_P(EveryPlugin, OutputStaysFiniteForHostileInputAndRecovers) {
    Effect effect(library, host);
    effect.resume();
    for (VstInt32 i = 0; i < effect->numParams; ++i) {
        for (const float value : {kNaN, -kInfinity, kInfinity, -5.0f, 5.0f, 1e30f}) effect.setParameter(i, value);
        effect.setParameter(i, 0.5f);
    }
    auto hostile = noise(2048, 3);
    hostile[100] = kNaN;
    hostile[200] = kInfinity;
    hostile[300] = -kInfinity;
    hostile[400] = kLargest;
    effect.processReplacing(hostile, hostile);
    // After a stretch of finite input every output sample is finite again.
    const auto in = noise(44100 * 2, 4);
    const auto out = effect.processReplacing(in, in);
    for (std::size_t i = out.left.size() / 2; i < out.left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "frame " << i;
    }
}

// What each plug-in's accumulating entry (process) does with the outputs,
// against processReplacing from the same state: hosts and saved projects
// rely on it, so a new plug-in must be added here.
enum class Accumulates { adds, leavesOutputs, replaces };

struct AccumulateCase {
    const char* deliverable;
    Accumulates accumulates;
    // Set on both instances first. Quorim's process adds its wet part alone:
    // with the dry level muted that is everything processReplacing writes.
    std::vector<std::pair<VstInt32, float>> settings;
};

const AccumulateCase kAccumulateCases[] = {
    {"Ketterhollow Fyrel", Accumulates::adds, {}},
    {"Ketterhollow Kerbo", Accumulates::leavesOutputs, {}},
    {"Ketterhollow Nulo", Accumulates::replaces, {}},
    {"Ketterhollow Plenathrix", Accumulates::leavesOutputs, {}},
    {"Ketterhollow Quorim", Accumulates::adds, {{0, 0.0f}}},
    {"Ketterhollow Tessur", Accumulates::leavesOutputs, {}},
    {"Ketterhollow Tivenn", Accumulates::adds, {}},
    {"Ketterhollow Zephrin", Accumulates::adds, {}},
    {"UNDULIX", Accumulates::adds, {}},
};

TEST_P(EveryPlugin, AccumulatingEntryKeepsItsBehaviour) {
    const AccumulateCase* found = nullptr;
    for (const AccumulateCase& c : kAccumulateCases)
        if (GetParam() == c.deliverable) found = &c;
    ASSERT_NE(found, nullptr) << "no accumulate behaviour recorded for " << GetParam();
    Effect replacing(library, host), accumulating(library, host);
    ASSERT_TRUE(replacing && accumulating);
    for (Effect* effect : {&replacing, &accumulating}) {
        effect->resume();
        for (const auto& [index, value] : found->settings) effect->setParameter(index, value);
        letGlidesEnd(*effect);
    }
    // Shorter than the shortest echo, where the echoes' two entries time
    // their beat differently.
    const auto left = noise(4096, 5, 0.5f), right = noise(4096, 6, 0.5f);
    constexpr float kHeld = 0.25f;
    const auto replaced = replacing.processReplacing(left, right, kHeld);
    const auto accumulated = accumulating.process(left, right, kHeld);
    for (std::size_t i = 0; i < left.size(); ++i) {
        std::vector<float> expected;
        switch (found->accumulates) {
            case Accumulates::adds:
                expected = {kHeld + replaced.left[i], kHeld + replaced.right[i]};
                break;
            case Accumulates::leavesOutputs:
                expected = {kHeld, kHeld};
                break;
            case Accumulates::replaces:
                expected = {replaced.left[i], replaced.right[i]};
                break;
        }
        ASSERT_EQ((std::vector<float>{accumulated.left[i], accumulated.right[i]}), expected) << "frame " << i;
    }
    // processReplacing wrote its outputs, so the comparison means something.
    EXPECT_NE(replaced.left, std::vector<float>(left.size(), kHeld));
}

TEST(AllPlugins, LoadTogetherInOneProcessWithoutSharingState) {
    std::vector<std::unique_ptr<Library>> libraries;
    std::vector<std::unique_ptr<Effect>> effects;
    TestHost host;
    for (const std::string& name : shippedPlugins()) {
        libraries.push_back(std::make_unique<Library>(name));
        ASSERT_TRUE(libraries.back()->loaded()) << libraries.back()->error();
        effects.push_back(std::make_unique<Effect>(*libraries.back(), host));
        ASSERT_TRUE(*effects.back()) << name;
    }
    // Each record reports its own plug-in's identity, not a neighbour's.
    for (std::size_t i = 0; i < effects.size(); ++i)
        for (std::size_t j = i + 1; j < effects.size(); ++j)
            EXPECT_NE((*effects[i])->uniqueID, (*effects[j])->uniqueID);
}

INSTANTIATE_TEST_SUITE_P(Shipped, EveryPlugin, ::testing::ValuesIn(shippedPlugins()),
                         [](const auto& info) { return testName(info.param); });

}  // namespace
