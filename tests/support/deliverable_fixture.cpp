#include "tests/support/deliverable_fixture.h"

namespace plugtest {

void expectKetterhollowIdentity(Effect& effect, const char* uniqueId, const std::vector<ParameterRow>& rows) {
    ASSERT_TRUE(effect);
    expectIdentity(effect, uniqueId, static_cast<VstInt32>(rows.size()));
    EXPECT_EQ(effect.programName(), "default");
    expectParameterTable(effect, rows);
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
