// Proves that processing allocates nothing and takes no lock
// (support/RealtimeCounters.cpp counts both on the audio thread).
#include "support/ProcessorRig.h"
#include "support/RealtimeCounters.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace wrenlow::test;

// The first test shows that the counters register real allocations and locks, without which the
// zeros asserted by the second would prove nothing. The second drives the processor in mono and
// stereo, changing parameters outside the counted scope and calling it inside.
TEST(RealtimeSafety, TheCountersSeeAllocationsAndLocks)
{
    juce::CriticalSection section;
    std::mutex mutex;
    {
        const AudioThreadScope scope;
        auto* block = new std::vector<float>(1000);
        delete block;
        section.enter();
        section.exit();
        mutex.lock();
        mutex.unlock();
    }
    // At least two: the vector object and its storage for 1000 floats.
    EXPECT_GE(allocationsOnTheAudioThread(), 2);
    // One enter and one lock; the releases do not count.
    EXPECT_EQ(locksOnTheAudioThread(), 2);
}

TEST(RealtimeSafety, ProcessingAllocatesNothingAndTakesNoLock)
{
    for (const int channels : {1, 2})
    {
        ProcessorRig rig(channels, 48000.0, 512);
        FixedTempoPlayHead head(128.0);
        rig.processor.setPlayHead(&head);
        rig.set("sync", 1.0f);
        rig.set("spread", 60.0f);
        rig.set("mod", 70.0f);
        rig.set("feedback", 80.0f);

        juce::AudioBuffer<float> buffer(channels, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 200; ++block)
        {
            // Automation arrives from another thread between blocks.
            rig.set("division", static_cast<float>(block % 12));
            rig.set("wet", static_cast<float>(block % 100));
            // Sync flips every 25 blocks and bypass every 20, so all four pairings occur: blocks
            // 10, 20, 30 and 45.
            rig.set("sync", block % 50 < 25 ? 1.0f : 0.0f);
            rig.set("bypass", block % 40 < 20 ? 0.0f : 1.0f);
            for (int c = 0; c < channels; ++c)
                buffer.getWritePointer(c)[block % 512] = 0.5f;

            {
                const AudioThreadScope scope;
                // Blocks 3, 10, 17 and so on take the host's bypass path, whatever the bypass
                // parameter says.
                if (block % 7 == 3)
                    rig.processor.processBlockBypassed(buffer, midi);
                else
                    rig.processor.processBlock(buffer, midi);
                rig.processor.getTailLengthSeconds();
            }
            ASSERT_EQ(allocationsOnTheAudioThread(), 0) << "block " << block;
            ASSERT_EQ(locksOnTheAudioThread(), 0) << "block " << block;
        }
        // The play head is destroyed before the rig, so the processor must let go of it first.
        rig.processor.setPlayHead(nullptr);
    }
}
