/*
 * Shared checks for the deliverables' tests, built on the scripted host's Effect: identity and
 * parameter tables, block shapes a host should never send, the relation between process and
 * processReplacing, frame comparisons and display texts. FollowedGlides keeps one reference Glide
 * beside the effect for each followed parameter, and each set goes to both. A test calls advance
 * once per processed frame and suspend wherever it suspends the effect, so that the reference
 * stays in step with the effect.
 */
#include "tests/support/deliverable_fixture.h"

namespace plugtest {

// The parameter count comes from rows.size(), so the table must list every parameter. ASSERT_TRUE
// returns from here when the effect was never created, before anything reads through it.
void expectKetterhollowIdentity(Effect& effect, const char* uniqueId, const std::vector<ParameterRow>& rows) {
    ASSERT_TRUE(effect);
    expectIdentity(effect, uniqueId, static_cast<VstInt32>(rows.size()));
    EXPECT_EQ(effect.programName(), "default");
    expectParameterTable(effect, rows);
}

void sendOddBlocks(Effect& effect) {
    // Each channel is a single float holding 7, so a write shows as a changed value. A count above
    // 1 is only ever passed with a whole buffer array missing.
    float left = 7.0f, right = 7.0f;
    float* both[2] = {&left, &right};
    float* noLeft[2] = {nullptr, &right};
    float* noRight[2] = {&left, nullptr};
    AEffect* record = effect.get();
    // The same sequence goes through processReplacing first and then through process.
    for (AEffectProcessProc entry : {record->processReplacing, record->process}) {
        // Counts of zero and below, given valid arrays.
        for (const VstInt32 frames : {0, -1, -5, -1000}) entry(record, both, both, frames);
        entry(record, nullptr, nullptr, 16);
        entry(record, nullptr, both, 8);
        entry(record, both, nullptr, 8);
        // noLeft and noRight each drop one channel, first on the inputs and then on the outputs.
        for (float** missing : {noLeft, noRight}) {
            entry(record, missing, both, 1);
            entry(record, both, missing, 1);
        }
    }
    // The check runs once, after every call has been made.
    EXPECT_EQ(left, 7.0f);
    EXPECT_EQ(right, 7.0f);
}

// The replacing instance's outputs start 12 below held, so output it leaves untouched cannot
// match. For example, with held 0.5 and processReplacing writing 0.25 on some frame, process must
// leave exactly 0.75 there. ASSERT stops at the first frame that differs.
void expectProcessAdds(Effect& adding, Effect& replacing, const std::vector<float>& input, float held) {
    const auto added = adding.process(input, input, held);
    // Outputs processReplacing must overwrite.
    const auto written = replacing.processReplacing(input, input, held - 12.0f);
    for (std::size_t i = 0; i < input.size(); ++i) {
        ASSERT_EQ(added.left[i], held + written.left[i]) << "frame " << i;
        ASSERT_EQ(added.right[i], held + written.right[i]) << "frame " << i;
    }
}

// Each glide takes kGlideFrames steps from its initial value. If an index is listed twice, emplace
// keeps the first entry.
FollowedGlides::FollowedGlides(Effect& effect, std::initializer_list<std::pair<VstInt32, float>> initialValues)
    : effect(effect) {
    for (const auto& [index, value] : initialValues)
        glides.emplace(index, reference::Glide(static_cast<int32_t>(kGlideFrames), value));
}

// at throws for an index that is not followed.
float FollowedGlides::operator[](VstInt32 index) const { return glides.at(index).value(); }

// The effect receives the value before glides.at runs, so an index that is not followed still
// reaches the effect before the throw.
void FollowedGlides::set(VstInt32 index, float value) {
    effect.setParameter(index, value);
    glides.at(index).setTarget(value);
}

// One call equals one processed frame. A block of n frames needs n calls.
void FollowedGlides::advance() {
    for (auto& entry : glides) entry.second.advance();
}

// The glides are reset only after the effect has been suspended. Once reset, each glide's target
// equals its current value, and that is the value the effect must read back.
void FollowedGlides::suspend() {
    effect.suspend();
    for (auto& [index, glide] : glides) {
        glide.resetToCurrent();
        EXPECT_EQ(effect.getParameter(index), glide.targetValue()) << "parameter " << index;
    }
}

// Only the left channel sizes are compared. Reporting stops after five differing frames, so a
// wholly wrong block does not flood the log.
void expectFrames(const Effect::Stereo& got, const Effect::Stereo& expected) {
    ASSERT_EQ(got.left.size(), expected.left.size());
    int mismatches = 0;
    for (std::size_t i = 0; i < got.left.size() && mismatches < 5; ++i) {
        if (got.left[i] != expected.left[i] || got.right[i] != expected.right[i]) {
            ++mismatches;
            ADD_FAILURE() << "frame " << i << ": " << got.left[i] << " " << got.right[i] << " != " << expected.left[i]
                          << " " << expected.right[i];
        }
    }
}

// The cases run in order on one instance, so each case starts from the state the earlier ones
// left.
void expectDisplays(Effect& effect, const std::vector<DisplayCase>& cases) {
    for (const DisplayCase& c : cases) {
        effect.setParameter(c.index, c.value);
        EXPECT_EQ(effect.parameterDisplay(c.index), c.text) << "parameter " << c.index << " set to " << c.value;
        if (c.readBack) {
            EXPECT_EQ(effect.getParameter(c.index), *c.readBack) << "parameter " << c.index << " set to " << c.value;
        }
    }
}

}  // namespace plugtest
