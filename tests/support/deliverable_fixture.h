// What the tests of every deliverable share: the fixture that loads it, the
// awkward float values hosts may send, and a table check of display texts.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/plugtest.h"
#include "tests/support/reference_laws.h"

namespace plugtest {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kLargest = std::numeric_limits<float>::max();

// The fixture of one deliverable's tests: its library, loaded for each test,
// and a scripted host. A test file derives one class naming the deliverable.
class DeliverableTest : public ::testing::Test {
protected:
    explicit DeliverableTest(const char* deliverable) : library(deliverable) {}
    void SetUp() override { ASSERT_TRUE(library.loaded()) << library.error(); }

    Library library;
    TestHost host;
};

// The same fixture for a test over every shipped plug-in, the deliverable
// its parameter.
class EveryDeliverableTest : public DeliverableTest, public ::testing::WithParamInterface<std::string> {
protected:
    EveryDeliverableTest() : DeliverableTest(GetParam().c_str()) {}
};

// Sends `effect` the blocks a host should never send, through both processing
// entries: no frames, negative counts, missing buffer arrays and a missing
// channel. Fails the current test when any of them writes a sample; whether
// they left the effect's state alone is for each effect's test to check.
void sendOddBlocks(Effect& effect);

// Two instances in the same state: `adding` runs `input` through process over
// outputs holding `held`, `replacing` through processReplacing; every output
// of process must be `held` plus what processReplacing wrote.
void expectProcessAdds(Effect& adding, Effect& replacing, const std::vector<float>& input, float held);

// Parameters set on an effect and on reference glides at once, so that a
// frame-by-frame test knows every value as the effect should have it.
class FollowedGlides {
public:
    // The parameters followed and the values a fresh instance starts from.
    FollowedGlides(Effect& effect, std::initializer_list<std::pair<VstInt32, float>> initialValues);

    // Sets the parameter on the effect and the target of its glide.
    void set(VstInt32 index, float value);
    // One frame: every glide one step.
    void advance();
    // Suspends the effect and ends every glide where it stands; the effect
    // must read back the values the glides stopped at.
    void suspend();
    float operator[](VstInt32 index) const;

private:
    Effect& effect;
    std::map<VstInt32, reference::Glide> glides;
};

// Compares a processed block with the frames a test worked out, frame by
// frame, and reports the first few that differ.
void expectFrames(const Effect::Stereo& got, const Effect::Stereo& expected);

// What every Ketterhollow effect shows: its unique ID, two inputs and two
// outputs, one program named "default", and its parameter table.
void expectKetterhollowIdentity(Effect& effect, const char* uniqueId, const std::vector<ParameterRow>& rows);

// A value the host sets and the display text it then reads; readBack, when
// given, is what getParameter must return for it.
struct DisplayCase {
    VstInt32 index;
    float value;
    const char* text;
    std::optional<float> readBack = std::nullopt;
};

// Sets each case's value on `effect` in turn and checks the display text the
// dispatcher writes for it (and the value read back, where a case gives one).
void expectDisplays(Effect& effect, const std::vector<DisplayCase>& cases);

}  // namespace plugtest
