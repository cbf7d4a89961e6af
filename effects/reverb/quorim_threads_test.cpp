// Ketterhollow Quorim: room models changed from the host's user-interface
// thread while the audio thread processes. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/plugtest.h"

using namespace plugtest;

namespace {

constexpr VstInt32 kModel = 3;

TEST(QuorimThreads, ModelChangesRaceProcessingAndArriveWhole) {
    Library library("Ketterhollow Quorim");
    ASSERT_TRUE(library.loaded()) << library.error();
    TestHost host;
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
    const std::vector<float> silence(128, 0.0f);
    for (int block = 0; block < 400; ++block) racing.processReplacing(silence);
    done = true;
    interface.join();

    // The last model set arrives with all four of its settings: an impulse
    // rings exactly as in an instance that never saw another model.
    Effect fresh(library, host);
    for (Effect* effect : {&racing, &fresh}) effect->setParameter(kModel, 0.6f);  // "Solarium"
    const std::vector<float> in = [] {
        std::vector<float> samples(6000, 0.0f);
        samples[0] = 1.0f;
        return samples;
    }();
    const auto expected = fresh.processReplacing(in, in);
    const auto got = racing.processReplacing(in, in);
    EXPECT_EQ(got.left, expected.left);
    EXPECT_EQ(got.right, expected.right);
}

}  // namespace
