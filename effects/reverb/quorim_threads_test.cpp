// Ketterhollow Quorim: room models changed from the host's user-interface
// thread while the audio thread processes. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/deliverable_fixture.h"

using namespace plugtest;

namespace {

constexpr VstInt32 kModel = 3;

class QuorimThreads : public DeliverableTest {
protected:
    QuorimThreads() : DeliverableTest("Ketterhollow Quorim") {}
};

TEST_F(QuorimThreads, ModelChangesRaceProcessingAndArriveWhole) {
    Effect racing(library, host);
    racing.resume();
    std::atomic<bool> done{false};
    std::thread interface([&] {
        for (int round = 0; !done.load(); ++round) {
            racing.setParameter(kModel, static_cast<float>(round % 10) / 9.0f);
            racing.getParameter(kModel);
            textFromOpcode(racing.get(), effGetParamDisplay, kModel);
        }
    });
    // Silence keeps the lines empty, so only the settings can differ later.
    const auto quiet = silence(128);
    for (int block = 0; block < 400; ++block) racing.processReplacing(quiet);
    done = true;
    interface.join();

    // The last model set arrives with all four of its settings: an impulse
    // rings exactly as in an instance that never saw another model.
    Effect fresh(library, host);
    for (Effect* effect : {&racing, &fresh}) effect->setParameter(kModel, 0.6f);  // "Solarium"
    const auto in = impulse(6000);
    const auto expected = fresh.processReplacing(in, in);
    const auto got = racing.processReplacing(in, in);
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.right, expected.right);
}

}  // namespace
