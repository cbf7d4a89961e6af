#include "tests/support/deliverable_fixture.h"

namespace plugtest {

void expectKetterhollowIdentity(Effect& effect, const char* uniqueId, const std::vector<ParameterRow>& rows) {
    ASSERT_TRUE(effect);
    expectIdentity(effect, uniqueId, static_cast<VstInt32>(rows.size()));
    EXPECT_EQ(effect.programName(), "default");
    expectParameterTable(effect, rows);
}

void sendOddBlocks(Effect& effect) {
    float left = 7.0f, right = 7.0f;
    float* both[2] = {&left, &right};
    float* noLeft[2] = {nullptr, &right};
    float* noRight[2] = {&left, nullptr};
    AEffect* record = effect.get();
    for (AEffectProcessProc entry : {record->processReplacing, record->process}) {
        for (const VstInt32 frames : {0, -1, -5, -1000}) entry(record, both, both, frames);
        entry(record, nullptr, nullptr, 16);
        entry(record, nullptr, both, 8);
        entry(record, both, nullptr, 8);
        for (float** missing : {noLeft, noRight}) {
            entry(record, missing, both, 1);
            entry(record, both, missing, 1);
        }
    }
    EXPECT_EQ(left, 7.0f);
    EXPECT_EQ(right, 7.0f);
}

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
