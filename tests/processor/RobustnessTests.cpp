/*
 * Stresses the processor and checks bounds rather than exact values. The first test sends random
 * settings, block sizes and bypass calls to the processor directly and looks at the output and
 * meter after each block; the second feeds a constant full-scale signal through the rig at the
 * highest feedback.
 */
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <random>

using namespace wrenlow;
using namespace wrenlow::test;

// What a strict host does: automate everything at random between blocks of
// awkward sizes, at every common rate, preparing again now and then.
TEST(Robustness, RandomAutomationAndBlockSizesKeepTheOutputFinite)
{
    // The fixed seed makes a failing sequence repeat on the next run.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
    // 513 and 2048 exceed the 512 announced to prepareToPlay, and 0 is an empty block, which still
    // makes a processing call.
    const int blockSizes[] = {0, 1, 7, 64, 511, 512, 513, 2048};

    for (const auto rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " channel(s)");
            ProcessorRig rig(channels, rate, 512);
            FixedTempoPlayHead head(97.0);
            rig.processor.setPlayHead(&head);
            juce::MidiBuffer midi;

            for (int round = 0; round < 3; ++round)
            {
                // Parameters are not reset between rounds, so preparing again is tested away from
                // the defaults.
                rig.processor.releaseResources();
                rig.processor.prepareToPlay(rate, 512);

                for (int block = 0; block < 150; ++block)
                {
                    for (auto* p : rig.processor.getParameters())
                        if (unit(random) < 0.3f)
                            p->setValueNotifyingHost(unit(random));

                    const auto n = blockSizes[random() % std::size(blockSizes)];
                    juce::AudioBuffer<float> buffer(channels, n);
                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < n; ++i)
                            buffer.setSample(c, i, signal(random));

                    if (random() % 5 == 0)
                        rig.processor.processBlockBypassed(buffer, midi);
                    else
                        rig.processor.processBlock(buffer, midi);

                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < n; ++i)
                            ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)))
                                << "block " << block << " channel " << c << " sample " << i;

                    const auto meter = rig.processor.meterL.load();
                    // Bypassed and empty blocks reach this check too, so they must also leave the
                    // meter finite and non-negative.
                    ASSERT_TRUE(std::isfinite(meter) && meter >= 0.0f);
                }
            }
            rig.processor.setPlayHead(nullptr);
        }
    }
}

TEST(Robustness, FullScaleInputAtMaximumFeedbackStaysBounded)
{
    ProcessorRig rig;
    rig.set("time", 1.0f);
    rig.set("feedback", 100.0f);
    rig.set("wet", 100.0f);
    rig.set("mod", 100.0f);
    rig.set("spread", 100.0f);
    // The run is far longer than the 1 ms delay, so the loop has time to settle: after 100 passes
    // 0.95^100 leaves 0.6 % of the gap. The dry signal, at its default of 100 %, adds 1, giving
    // about 21 against the limit of 25.
    const Channels loud(2, std::vector<float>(48000 * 3, 1.0f));
    const auto out = rig.run(loud);
    // A constant input into a loop with gain 0.95 settles at 1 / (1 - 0.95) = 20.
    for (const auto& channel : out)
        for (const auto v : channel)
            ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 25.0f) << v;
}
