/*
 * Checks the processor's contract with a host outside the audio path: fixed properties, bus
 * layouts, reported tail, editor lifetime and saved state. The tests process no audio; they set
 * values, call the host-facing methods and compare the answers. The state test uses two rigs, so
 * that the values can reach the second one only through the saved block.
 */
#include "processor/TailLength.h"
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::test;

TEST(ProcessorShell, HostContract)
{
    ProcessorRig rig;
    auto& p = rig.processor;
    EXPECT_EQ(p.getName(), "Wrenlow");
    EXPECT_FALSE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_EQ(p.getLatencySamples(), 0);
    EXPECT_TRUE(p.hasEditor());
    EXPECT_FALSE(p.supportsDoublePrecisionProcessing());

    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // One program exists, so -1, 1 and 7 are out of range; selecting or renaming any of these must
    // leave program 0 current and the name empty.
    for (const int index : {-1, 0, 1, 7})
    {
        p.setCurrentProgram(index);
        p.changeProgramName(index, "ignored");
        EXPECT_EQ(p.getProgramName(index), "");
        EXPECT_EQ(p.getCurrentProgram(), 0);
    }
}

TEST(ProcessorShell, BusesAreOneStereoInputAndOutputByDefault)
{
    CalvenorDigitalDelayAudioProcessor p;
    ASSERT_EQ(p.getBusCount(true), 1);
    ASSERT_EQ(p.getBusCount(false), 1);
    EXPECT_EQ(p.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(p.getMainBusNumOutputChannels(), 2);
    EXPECT_TRUE(p.getBus(true, 0)->isEnabledByDefault());
}

TEST(ProcessorShell, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    // Equal channel sets are not enough: 5.1 to 5.1 and LCR to LCR are refused, as is a disabled
    // bus on either side.
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::stereo(), Set::disabled(), false},
        {Set::disabled(), Set::disabled(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::createLCR(), Set::createLCR(), false},
    };
    CalvenorDigitalDelayAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(p.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(ProcessorShell, TailFollowsTheFeedbackSetting)
{
    // The expected seconds are those of a 2 s delay fading by 60 dB: 2 * 3 / -log10(feedback /
    // 100). At 50 % that is 6 / 0.30103 = 19.93. Feedback of 0.5 % already counts as no tail, and
    // 30 s is the cap, reached between 63 % and 63.2 %.
    const struct
    {
        float feedback;
        double seconds;
    } cases[] = {{0.0f, 0.0},      {0.5f, 0.0},    {1.0f, 3.0},   {10.0f, 6.0},  {30.0f, 11.4747},
                 {50.0f, 19.9316}, {63.0f, 29.90}, {63.2f, 30.0}, {80.0f, 30.0}, {100.0f, 30.0}};
    ProcessorRig rig;
    for (const auto& c : cases)
    {
        rig.set("feedback", c.feedback);
        EXPECT_NEAR(rig.processor.getTailLengthSeconds(), c.seconds, 0.01) << c.feedback;
        EXPECT_NEAR(tailLengthSeconds(c.feedback), c.seconds, 0.01) << c.feedback;
    }
    // The tail reads the setting itself, not the smoothed gain: no processing needed.
    EXPECT_EQ(tailLengthSeconds(-10.0f), 0.0);
    // Feedback above 100 % would flip the logarithm's sign and give a negative length; the result
    // must still be the cap.
    EXPECT_EQ(tailLengthSeconds(400.0f), 30.0);
}

TEST(ProcessorShell, EditorOpensAtItsFixedSizeAndClosesAgain)
{
    ProcessorRig rig;
    // createEditorIfNeeded returns the active editor when there is one, so each round has to
    // report the deletion before the next can get a new editor.
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(rig.processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 700);
        EXPECT_EQ(editor->getHeight(), 196);
        EXPECT_FALSE(editor->isResizable());
        // As a host's wrapper does before deleting the editor.
        rig.processor.editorBeingDeleted(editor.get());
    }
}

TEST(ProcessorShell, StateRoundTripsEveryParameter)
{
    ProcessorRig source;
    // Each value differs from its parameter's default, so one that was not restored shows up as a
    // mismatch.
    const std::pair<const char*, float> values[] = {
        {"time", 375.5f}, {"sync", 1.0f}, {"division", 4.0f}, {"feedback", 62.0f}, {"spread", 40.0f},
        {"mod", 12.5f},   {"wet", 55.0f}, {"dry", 80.0f},     {"bypass", 1.0f}};
    for (auto [id, v] : values)
        source.set(id, v);

    juce::MemoryBlock blob;
    source.processor.getStateInformation(blob);

    ProcessorRig target;
    const auto before = target.processor.presetChangeCounter.load();
    target.processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
    for (auto [id, v] : values)
        EXPECT_NEAR(target.get(id), v, 1.0e-4f) << id;
    // One restore counts as one change, however many parameters it sets.
    EXPECT_EQ(target.processor.presetChangeCounter.load(), before + 1);
}
