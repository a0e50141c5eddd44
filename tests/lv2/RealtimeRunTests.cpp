// The LV2 build's run as a host's audio thread makes it: nothing allocated,
// also on a thread that has never run the plug-in before (hosts start a new
// one whenever their engine starts). support/RealtimeCounters.cpp counts.
#include "StrictHost.h"
#include "support/RealtimeCounters.h"

#include <gtest/gtest.h>

#include <thread>

namespace wrenlow::lv2test
{
namespace
{

using wrenlow::test::allocationsOnTheAudioThread;
using wrenlow::test::AudioThreadScope;

TEST(RealtimeRun, AFirstRunOnANewThreadAllocatesNothing)
{
    constexpr std::uint32_t block = 512;
    Instance i{hostConfig(block)};
    ASSERT_NE(i.runner, nullptr) << i.error;
    run(*i.runner, burst(4 * block, block), block);

    const auto in = burst(block, block);
    auto out = silence(block);
    for (const float wet : {40.0f, 60.0f})
    {
        // A host's change of a port, applied in the run.
        setParameter(*i.runner, "wet", wet);
        int allocations = -1;
        std::thread audio(
            [&]
            {
                const AudioThreadScope scope;
                i.runner->runBlock(in.left.data(), in.right.data(), out.left.data(), out.right.data());
                allocations = allocationsOnTheAudioThread();
            });
        audio.join();
        EXPECT_EQ(allocations, 0) << "a run on a new thread, wet " << wet;
    }
}

} // namespace
} // namespace wrenlow::lv2test
