#include "engine/DelayTime.h"
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

using namespace wrenlow;
using namespace wrenlow::engine;
using namespace wrenlow::parameters;
using namespace wrenlow::test;

namespace
{
// Echo-only settings: what comes out is what the lines return.
void echoOnly(ProcessorRig& rig, float timeMs, float feedback)
{
    // With the dry gain at zero the impulse itself stays out of the output, so a peak list holds
    // echoes alone. Spread, mod, sync and bypass are left as the rig has them; a test that needs
    // them sets them separately.
    rig.set("time", timeMs);
    rig.set("feedback", feedback);
    rig.set("wet", 100.0f);
    rig.set("dry", 0.0f);
}

// Compares magnitudes, so a negative echo counts too; on a tie the earliest index wins. Suits
// delays that are not a whole number of samples, where interpolation can spread an echo over
// neighbours and an exact peak list would be too strict.
int loudestIndex(const std::vector<float>& samples)
{
    return static_cast<int>(std::max_element(samples.begin(), samples.end(),
                                             [](float a, float b) { return std::abs(a) < std::abs(b); }) -
                            samples.begin());
}
} // namespace

TEST(DelayEngine, ImpulseComesOutOnceAfterTheDelayOnBothChannels)
{
    // 100 ms at 48 kHz is 4800 samples. The run is long enough for several repeats, so a single
    // peak also proves that zero feedback produces none.
    ProcessorRig rig;
    echoOnly(rig, 100.0f, 0.0f);
    const auto out = rig.run(impulse(2, 20000));
    for (const auto& channel : out)
    {
        EXPECT_EQ(peaks(channel, 1.0e-6f), std::vector<int>{4800});
        EXPECT_FLOAT_EQ(channel[4800], 1.0f);
    }
}

TEST(DelayEngine, EachRepeatIsScaledByTheFeedbackGainAndTakesOneExtraSample)
{
    // The 100 % row expects 0.95, not 1: the gain is capped below unity so that repeats always die
    // away.
    const struct
    {
        float feedbackPercent;
        float gainPerRepeat;
    } cases[] = {{50.0f, 0.5f}, {100.0f, 0.95f}, {20.0f, 0.2f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.feedbackPercent);
        ProcessorRig rig;
        echoOnly(rig, 100.0f, c.feedbackPercent);
        // Echoes fall at 4800, 9601, 14402 and 19203, because the feedback path adds one sample to
        // each trip. The run of 19214 samples ends before a fifth at 24004, which is why exactly
        // four peaks are expected.
        const auto out = rig.run(impulse(2, 4 * 4801 + 10));
        const auto& left = out[0];
        float expected = 1.0f;
        for (int repeat = 0; repeat < 4; ++repeat)
        {
            const auto at = 4800 + repeat * 4801;
            EXPECT_NEAR(left[(size_t)at], expected, 1.0e-6f) << "repeat " << repeat;
            expected *= c.gainPerRepeat;
        }
        EXPECT_EQ(peaks(left, 1.0e-6f).size(), 4u);
        EXPECT_EQ(out[0], out[1]);
    }
}

TEST(DelayEngine, SpreadDelaysOnlyTheRightChannel)
{
    // Full spread adds 15 ms, or 720 samples, whatever the delay time: 4800 becomes 5520 and 24000
    // becomes 24720. Half spread adds 360.
    const struct
    {
        float timeMs, spread;
        int left, right;
    } cases[] = {{100.0f, 100.0f, 4800, 5520}, {500.0f, 100.0f, 24000, 24720}, {100.0f, 50.0f, 4800, 5160}};

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        echoOnly(rig, c.timeMs, 0.0f);
        rig.set("spread", c.spread);
        const auto out = rig.run(impulse(2, c.right + 100));
        EXPECT_EQ(peaks(out[0], 1.0e-6f), std::vector<int>{c.left});
        EXPECT_EQ(peaks(out[1], 1.0e-6f), std::vector<int>{c.right});
    }
}

TEST(DelayEngine, MonoLayoutRunsTheLeftLineOnlyAndMetersOneChannel)
{
    ProcessorRig rig(1);
    echoOnly(rig, 100.0f, 0.0f);
    // Full spread would move an echo to 5520, past the end of this run. The peak at 4800 shows
    // that the mono channel ignores spread.
    rig.set("spread", 100.0f);
    const auto out = rig.run(impulse(1, 5000)); // the last block holds the echo
    EXPECT_EQ(peaks(out[0], 1.0e-6f), std::vector<int>{4800});
    EXPECT_EQ(rig.processor.meterChannels.load(), 1);
    EXPECT_EQ(rig.processor.meterR.load(), 0.0f);
    EXPECT_GT(rig.processor.meterL.load(), 0.0f);
}

TEST(DelayEngine, SyncedDelayTime)
{
    // A quarter note lasts 60000 / bpm ms and the division scales it: at 90 bpm that is 666.67 ms,
    // and a triplet takes two thirds, 444.44 ms. At 300 bpm it is 200 ms, and a fifth of that is
    // 40 ms. The limits of 1 ms and 2000 ms apply after this scaling. The time knob is 100 ms in
    // every row, so 100 is what a fallback returns.
    const struct
    {
        bool sync;
        float division;
        std::optional<double> bpm;
        float expectedMs;
    } cases[] = {
        {true, 1.0f, 120.0, 250.0f},         // 1/8 at 120
        {true, 6.0f, 90.0, 444.4444f},       // 1/4T at 90
        {true, 0.0f, 20.0, 2000.0f},         // 3000 ms, held at the longest delay
        {true, 8.0f, 100000.0, 1.0f},        // held at the shortest delay
        {true, 11.0f, 300.0, 40.0f},         // 1/16(5)
        {true, 1.0f, std::nullopt, 100.0f},  // no tempo: the time knob
        {true, 1.0f, 0.0, 100.0f},           // tempo 0 counts as none
        {true, 1.0f, -120.0, 100.0f},        //
        {true, 1.0f, std::nan(""), 100.0f},  //
        {false, 1.0f, 120.0, 100.0f},        // sync off
        {true, 4.7f, 120.0, 375.0f},         // index truncated: 1/8D
        {true, 25.0f, 120.0, 0.2f * 500.0f}, // index clamped: 1/16(5)
    };
    for (const auto& c : cases)
        EXPECT_NEAR(resolveDelayTimeMs(100.0f, c.sync, c.division, c.bpm), c.expectedMs, 1.0e-3f)
            << c.division << " at " << c.bpm.value_or(-1.0);
}

TEST(DelayEngine, SyncFollowsTheHostTempoAndFallsBackToTheTimeKnob)
{
    // An eighth at 120 bpm is 250 ms, or 12000 samples. A quarter triplet at 90 bpm is 21333.33
    // samples, a fractional delay, so the test looks for the loudest sample instead of an exact
    // peak list.
    const struct
    {
        std::optional<double> bpm;
        int expectedPeak;
    } cases[] = {{120.0, 12000}, {90.0, 21333}, {std::nullopt, 4800}};

    for (const auto& c : cases)
    {
        ProcessorRig rig;
        FixedTempoPlayHead head(c.bpm);
        rig.processor.setPlayHead(&head);
        echoOnly(rig, 100.0f, 0.0f);
        rig.set("sync", 1.0f);
        // An empty optional compares unequal to 90.0, so the row without a tempo takes division 1
        // and must still land on the knob's 4800 samples.
        rig.set("division", c.bpm == 90.0 ? 6.0f : 1.0f);
        const auto out = rig.run(impulse(2, 24000));
        EXPECT_EQ(loudestIndex(out[0]), c.expectedPeak);
        // The play head is declared after the rig and so is destroyed first; detaching it keeps
        // the processor from holding a dangling pointer.
        rig.processor.setPlayHead(nullptr);
    }
}

TEST(DelayEngine, ModulatedDelayIsHeldAtOneSample)
{
    // At 48 kHz, 1 ms is 48 samples; 10000 samples in, the LFO is near -0.38 and
    // pulls the delay far below one sample.
    ProcessorRig rig;
    echoOnly(rig, 1.0f, 0.0f);
    rig.set("mod", 100.0f);
    // The impulse enters at sample 10000 and must leave at 10001 with its full level: a delay held
    // at exactly one sample needs no interpolation.
    const auto out = rig.run(impulse(2, 12000, 10000));
    EXPECT_EQ(peaks(out[0], 1.0e-6f), std::vector<int>{10001});
    EXPECT_FLOAT_EQ(out[0][10001], 1.0f);
}

TEST(DelayEngine, ModulationMovesTheEchoAndStartsDownwards)
{
    ProcessorRig rig;
    echoOnly(rig, 500.0f, 0.0f);
    rig.set("mod", 100.0f);
    // The LFO starts at phase 0 and goes negative first: an echo launched at 0.4 s
    // arrives before 500 ms; the depth never exceeds 10 ms (480 samples).
    const auto out = rig.run(impulse(2, 19200 + 30000, 19200));
    // Subtracting the launch position leaves the delay alone, to be compared with the unmodulated
    // 24000 samples. The last check shows that both channels are modulated alike.
    const auto arrival = loudestIndex(out[0]) - 19200;
    EXPECT_LT(arrival, 24000);
    EXPECT_GT(arrival, 24000 - 480);
    EXPECT_EQ(loudestIndex(out[0]), loudestIndex(out[1]));
}

TEST(DelayEngine, WetAndDryAreIndependentGains)
{
    ProcessorRig rig;
    rig.set("time", 100.0f);
    rig.set("feedback", 0.0f);
    rig.set("dry", 100.0f);
    rig.set("wet", 30.0f);
    const auto out = rig.run(impulse(2, 6000));
    EXPECT_FLOAT_EQ(out[0][0], 1.0f);
    EXPECT_FLOAT_EQ(out[0][4800], 0.3f);
}

TEST(DelayEngine, BypassLetsEchoesRingOutTheSameWayThroughEitherPath)
{
    // Echoes are sounding when bypass starts at sample 5000; an impulse at 6000
    // then passes dry at unity and starts no echo of its own.
    const auto runWith = [](bool hostBypass)
    {
        ProcessorRig rig;
        rig.set("time", 100.0f);
        rig.set("feedback", 50.0f);
        rig.set("wet", 100.0f);
        rig.set("dry", 50.0f);

        // The first run is ten blocks of 500, so bypass begins on a block boundary at sample 5000
        // by either route. The second run puts its impulse at 1000, which is 6000 in the joined
        // output and later than the 960-sample gain ramp.
        auto input = impulse(2, 5000);
        auto before = rig.run(input, 500);

        if (!hostBypass)
            rig.set("bypass", 1.0f);
        auto after = rig.run(impulse(2, 20000, 1000), 500, hostBypass);

        for (size_t c = 0; c < 2; ++c)
            before[c].insert(before[c].end(), after[c].begin(), after[c].end());
        return before;
    };

    const auto viaParameter = runWith(false);
    const auto viaHost = runWith(true);
    // Exact equality, ramps included: the bypass parameter and the host's bypass callback must
    // give identical samples.
    EXPECT_EQ(viaParameter, viaHost);

    const auto& left = viaParameter[0];
    EXPECT_FLOAT_EQ(left[0], 0.5f);          // dry before bypass
    EXPECT_FLOAT_EQ(left[4800], 1.0f);       // first echo
    EXPECT_FLOAT_EQ(left[6000], 1.0f);       // dry at unity within 20 ms
    EXPECT_FLOAT_EQ(left[9601], 0.5f);       // old echoes keep repeating
    EXPECT_FLOAT_EQ(left[14402], 0.25f);     //
    // An impulse let into the lines at 6000 would have come back 4800 samples later.
    EXPECT_NEAR(left[10800], 0.0f, 1.0e-6f); // no echo of the bypassed impulse
    EXPECT_EQ(peaks(left, 1.0e-6f), (std::vector<int>{0, 4800, 6000, 9601, 14402, 19203, 24004}));
}

TEST(DelayEngine, LeavingBypassLetsInputIntoTheLinesAgain)
{
    ProcessorRig rig;
    echoOnly(rig, 100.0f, 0.0f);
    rig.set("bypass", 1.0f);
    // If this impulse had entered the lines during bypass, its echo would appear at 4810 - 2000 =
    // 2810 of the next run and add a second peak.
    rig.run(impulse(2, 2000, 10));
    rig.set("bypass", 0.0f);
    // The impulse comes at 1500, after the 20 ms ramp out of bypass has ended. The dry gain is
    // back at zero by then, leaving only the echo at 1500 + 4800 = 6300.
    const auto out = rig.run(impulse(2, 8000, 1500));
    EXPECT_EQ(peaks(out[0], 1.0e-6f), std::vector<int>{6300});
}

TEST(DelayEngine, EmptyBlocksChangeNothing)
{
    // Long enough for several echoes of a short delay, with modulation, spread
    // and feedback in play: an empty block that disturbed the lines, the LFO,
    // the smoothers or the feedback samples would show in the output.
    constexpr int length = 48000, blockSize = 300;
    // The length is a whole number of blocks, 160 of 300, so the slices taken below never run past
    // the end of the input.
    const auto input = impulse(2, length);
    const auto configure = [](ProcessorRig& rig)
    {
        rig.set("time", 40.0f);
        rig.set("feedback", 60.0f);
        rig.set("spread", 30.0f);
        rig.set("mod", 80.0f);
    };
    ProcessorRig plain;
    configure(plain);
    const auto expected = plain.run(input, blockSize);

    ProcessorRig interrupted;
    configure(interrupted);
    juce::MidiBuffer midi;
    test::Channels out(2);
    for (int start = 0; start < length; start += blockSize)
    {
        const auto meterBefore = interrupted.processor.meterL.load();
        // Two kinds of empty: channels without samples, and samples without channels. Both go
        // through the normal and the bypassed path before every real block, and the meter must
        // keep its value.
        juce::AudioBuffer<float> noSamples(2, 0), noChannels(0, blockSize);
        interrupted.processor.processBlock(noSamples, midi);
        interrupted.processor.processBlock(noChannels, midi);
        interrupted.processor.processBlockBypassed(noSamples, midi);
        interrupted.processor.processBlockBypassed(noChannels, midi);
        EXPECT_EQ(interrupted.processor.meterL.load(), meterBefore);

        const auto block = interrupted.run({{input[0].begin() + start, input[0].begin() + start + blockSize},
                                            {input[1].begin() + start, input[1].begin() + start + blockSize}},
                                           blockSize);
        for (size_t c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), block[c].begin(), block[c].end());
    }
    // The echoes are there to be disturbed.
    EXPECT_GT(*std::max_element(expected[0].begin() + 4800, expected[0].end()), 0.01f);
    EXPECT_EQ(out, expected);
}

TEST(DelayEngine, NonFiniteValuesFromTheHostAreIgnored)
{
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    const char* ids[] = {"time", "sync", "division", "feedback", "spread", "mod", "wet", "dry", "bypass"};
    const auto input = impulse(2, 24000);
    const auto configure = [](ProcessorRig& rig)
    {
        rig.set("time", 40.0f);
        rig.set("feedback", 60.0f);
        rig.set("mod", 50.0f);
    };
    ProcessorRig clean;
    configure(clean);
    const auto expected = clean.run(input, 480);

    for (const auto* id : ids)
        for (const auto value : bad)
        {
            SCOPED_TRACE(std::string(id) + " = " + std::to_string(value));
            ProcessorRig rig;
            configure(rig);
            // One ordinary block first, so the engine has finite values to fall back on when the
            // bad one arrives.
            rig.run({{input[0].begin(), input[0].begin() + 480}, {input[1].begin(), input[1].begin() + 480}},
                    480);
            // What a host's automation or generic UI could send; the engine
            // carries on with the last finite value. In a debug build JUCE's
            // parameter asserts that the host's value is within 0…1: that
            // complaint about the host is expected here, and nothing else.
            testing::internal::CaptureStderr();
            rig.processor.apvts.getParameter(id)->setValueNotifyingHost(value);
            for (const auto& line : juce::StringArray::fromLines(testing::internal::GetCapturedStderr()))
                EXPECT_TRUE(line.isEmpty() ||
                            line.startsWith("JUCE Assertion failure in juce_NormalisableRange.h:"))
                    << line;
            // Continues from sample 480 in the same block size as the clean run, so the two can be
            // compared sample for sample.
            const auto rest = rig.run(
                {{input[0].begin() + 480, input[0].end()}, {input[1].begin() + 480, input[1].end()}}, 480);
            for (size_t c = 0; c < 2; ++c)
            {
                EXPECT_TRUE(
                    std::all_of(rest[c].begin(), rest[c].end(), [](float v) { return std::isfinite(v); }));
                // JUCE's parameters clamp an infinity to an end of the range
                // (a finite value); NaN gets through to the raw value.
                if (std::isnan(value))
                {
                    // Ignoring a NaN means the output equals the clean run exactly, not merely
                    // that it stays finite.
                    EXPECT_TRUE(std::equal(rest[c].begin(), rest[c].end(), expected[c].begin() + 480));
                }
            }
        }
}

TEST(DelayEngine, PreparingAgainClearsEchoesAndSnapsToCurrentSettings)
{
    ProcessorRig rig;
    rig.set("time", 100.0f);
    rig.set("feedback", 90.0f);
    // Leaves a strong repeat in the lines. Without clearing, it would return at 9601 - 6000 = 3601
    // of the next run and show as a third peak.
    rig.run(impulse(2, 6000));

    rig.set("dry", 20.0f);
    rig.set("wet", 50.0f);
    rig.processor.prepareToPlay(48000.0, 512);
    const auto out = rig.run(impulse(2, 6000));
    EXPECT_FLOAT_EQ(out[0][0], 0.2f); // no ramp from the old dry gain
    EXPECT_EQ(peaks(out[0], 1.0e-6f), (std::vector<int>{0, 4800}));
    EXPECT_FLOAT_EQ(out[0][4800], 0.5f);
}

TEST(DelayEngine, ParameterChangesRampOverTwentyMilliseconds)
{
    ProcessorRig rig;
    rig.set("dry", 100.0f);
    rig.set("wet", 0.0f);
    // With a constant input of one and no wet signal, the output is the dry gain itself, so the
    // ramp can be read off directly.
    const test::Channels ones(2, std::vector<float>(2000, 1.0f));
    rig.run(ones, 500);
    rig.set("dry", 0.0f);
    const auto out = rig.run(ones, 500);
    // The ramp is linear over 960 samples and takes its first step on the first sample, so index n
    // has made n + 1 steps: 479 is exactly halfway and 959 is the end. It also runs on across the
    // 500-sample block boundary.
    EXPECT_NEAR(out[0][0], 1.0f - 1.0f / 960.0f, 1.0e-6f);
    EXPECT_NEAR(out[0][479], 0.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ(out[0][959], 0.0f);
    EXPECT_FLOAT_EQ(out[0][1500], 0.0f);
}

TEST(DelayEngine, MeterHoldsTheSmoothedBlockLevel)
{
    ProcessorRig rig;
    rig.set("wet", 0.0f);
    test::Channels dc{std::vector<float>(512, 0.5f), std::vector<float>(512, -0.25f)};
    rig.run(dc, 512); // 512 samples are more than the 480-sample meter ramp
    EXPECT_NEAR(rig.processor.meterL.load(), 0.5f, 1.0e-6f);
    EXPECT_NEAR(rig.processor.meterR.load(), 0.25f, 1.0e-6f);
    EXPECT_EQ(rig.processor.meterChannels.load(), 2);

    ProcessorRig shortBlocks;
    shortBlocks.set("wet", 0.0f);
    shortBlocks.run({std::vector<float>(100, 0.5f), std::vector<float>(100, 0.5f)}, 100);
    // A block shorter than the ramp leaves the meter part of the way up: 100 of 480 steps towards
    // 0.5 is about 0.104.
    EXPECT_NEAR(shortBlocks.processor.meterL.load(), 0.5f * 100.0f / 480.0f, 1.0e-5f);
}

TEST(DelayEngine, NonFiniteInputDoesNotCirculate)
{
    for (const auto bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        ProcessorRig rig;
        rig.set("time", 10.0f);
        rig.set("feedback", 90.0f);
        rig.set("mod", 50.0f);
        auto input = impulse(2, 20000, 100, 0.5f);
        input[0][200] = bad;
        input[1][200] = bad;
        const auto out = rig.run(input);
        // The dry path passes the bad sample on unchanged; only the delay lines must keep it out.
        EXPECT_FALSE(std::isfinite(out[0][200]));
        // With a 10 ms delay, a bad sample caught in the feedback loop would come round again and
        // again, and no gain makes it finite, so it would still show after sample 2000. ASSERT
        // stops at the first failure instead of reporting thousands.
        for (size_t i = 2000; i < out[0].size(); ++i)
            ASSERT_TRUE(std::isfinite(out[0][i]) && std::isfinite(out[1][i])) << "sample " << i;
    }
}

TEST(DelayEngine, CapacityAndRampsFollowTheSampleRate)
{
    // Capacity is 2.03 seconds rounded up: at 22050 Hz, 44761.5 becomes 44762. That leaves 5 ms
    // above the longest delay requested.
    const struct
    {
        double rate;
        int capacity;
    } cases[] = {{22050.0, 44762}, {44100.0, 89523}, {48000.0, 97440}, {96000.0, 194880}, {192000.0, 389760}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(DelayEngine::capacityInSamples(c.rate), c.capacity) << c.rate;
        DelayEngine engine;
        engine.prepare({c.rate, 256, 2});
        EXPECT_EQ(engine.getCapacity(), c.capacity);
        EXPECT_EQ(engine.getRampLength(), static_cast<int>(0.02 * c.rate));
        // The longest delay the engine asks for fits: 2000 + 15 + 10 ms.
        EXPECT_GE(engine.getCapacity(), static_cast<int>(std::ceil(2.025 * c.rate)));
    }
}

// The framework's delay line under the engine wraps its read positions by
// one comparison, which holds only while the delay fits the line: a line
// made shorter clamps a delay set before, and reads stay inside it.
TEST(DelayLine, AShorterMaximumClampsTheDelaySetBefore)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> line(1000);
    line.prepare({48000.0, 512, 1});
    line.setDelay(900.0f);
    line.setMaximumDelayInSamples(100);
    EXPECT_LE(line.getDelay(), float(line.getMaximumDelayInSamples()));

    // An impulse comes back after the clamped delay, and nothing else does.
    line.pushSample(0, 1.0f);
    int found = -1;
    for (int i = 0; i < 300; ++i)
    {
        const auto y = line.popSample(0);
        line.pushSample(0, 0.0f);
        ASSERT_TRUE(std::isfinite(y)) << i;
        if (found < 0 && std::abs(y) > 0.5f)
            found = i;
    }
    EXPECT_EQ(found, line.getMaximumDelayInSamples());
}
