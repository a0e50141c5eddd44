// What a host learns about Wrenlow by loading the built VST3 and LV2: identity,
// parameters, bypass, latency, tail, layouts, MIDI and programs. Where the two
// formats differ, the difference comes from the format (or JUCE's host for it)
// and the expectations say so.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace hosting
{
namespace
{

class PluginDescription : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = load(GetParam());
        ASSERT_NE(plugin, nullptr);
    }

    bool isVst3() const { return GetParam() == Format::vst3; }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

std::string formatParamName(const testing::TestParamInfo<Format>& info)
{
    return formatName(info.param);
}

TEST_P(PluginDescription, IdentifiesItself)
{
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ(description.name, "Wrenlow");
    EXPECT_EQ(plugin->getName(), "Wrenlow");
    EXPECT_EQ(description.manufacturerName, "Calvenor Audio");
    EXPECT_FALSE(description.isInstrument);

    if (isVst3())
    {
        EXPECT_EQ(description.version, "1.9.1");
        EXPECT_EQ(description.category, "Fx|Delay");
    }
    else
    {
        // The bundle states the version (doap:release, minor and micro
        // version) and its class, lv2:DelayPlugin; JUCE's LV2 host reads no
        // version at all.
        EXPECT_EQ(description.version, "");
        EXPECT_EQ(description.category, "Delay Plugin");
        EXPECT_EQ(description.fileOrIdentifier, WRENLOW_LV2_URI);
    }
}

TEST_P(PluginDescription, HasNoLatencyNoMidiAndOneUnnamedProgram)
{
    plugin->prepareToPlay(48000.0, 512);
    EXPECT_EQ(plugin->getLatencySamples(), 0);
    EXPECT_FALSE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    EXPECT_FALSE(plugin->isMidiEffect());

    // JUCE's VST3 wrapper publishes a program list only for more than one
    // program, and the LV2 bundle lists no preset for a program without a
    // name (it would be a blank entry in a host's preset menu): a host of
    // either sees none.
    EXPECT_EQ(plugin->getNumPrograms(), 0);
    plugin->releaseResources();
}

struct ParameterCase
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* unit;
    const char* defaultText[2]; // as VST3, LV2 show it
    float otherValue;
    const char* otherText[2];
};

// Host order; LV2 hosts see no units and JUCE's LV2 host prints plain numbers
// without the plug-in's one-decimal format (it formats values itself).
constexpr ParameterCase parameterCases[] = {
    {"time", "Time", 1.0f, 2000.0f, 500.0f, "ms", {"500.0", "500"}, 375.5f, {"375.5", "375.5"}},
    {"sync", "Sync", 0.0f, 1.0f, 0.0f, "", {"Off", "Off"}, 1.0f, {"On", "On"}},
    {"division", "Division", 0.0f, 11.0f, 1.0f, "", {"1/8", "1/8"}, 9.0f, {"1/4(5)", "1/4(5)"}},
    {"feedback", "Feedback", 0.0f, 100.0f, 30.0f, "%", {"30.0", "30"}, 60.0f, {"60.0", "60"}},
    {"spread", "Spread", 0.0f, 100.0f, 0.0f, "%", {"0.0", "0"}, 100.0f, {"100.0", "100"}},
    {"mod", "Mod", 0.0f, 100.0f, 0.0f, "%", {"0.0", "0"}, 12.5f, {"12.5", "12.5"}},
    {"wet", "Wet", 0.0f, 100.0f, 30.0f, "%", {"30.0", "30"}, 0.0f, {"0.0", "0"}},
    {"dry", "Dry", 0.0f, 100.0f, 100.0f, "%", {"100.0", "100"}, 50.0f, {"50.0", "50"}},
    {"bypass", "Bypass", 0.0f, 1.0f, 0.0f, "", {"Off", "Off"}, 1.0f, {"On", "On"}},
};

TEST_P(PluginDescription, ShowsEveryParameterWithItsDefaultTextAndUnit)
{
    const auto formatIndex = isVst3() ? 0 : 1;
    const auto& parameters = plugin->getParameters();

    // LV2 adds the host's own bypass (the lv2:enabled port) to the nine.
    ASSERT_EQ(parameters.size(), isVst3() ? 9 : 10);

    for (size_t i = 0; i < std::size(parameterCases); ++i)
    {
        const auto& expected = parameterCases[i];
        SCOPED_TRACE(expected.id);

        auto* parameter = pluginParameter(*plugin, GetParam(), expected.id);
        ASSERT_NE(parameter, nullptr);

        // JUCE's LV2 host orders patch properties by URI, so only the VST3
        // keeps the plug-in's order.
        if (isVst3())
        {
            EXPECT_EQ(parameter->getParameterIndex(), static_cast<int>(i));
        }

        EXPECT_EQ(parameter->getName(100), expected.name);
        EXPECT_EQ(parameter->getLabel(), isVst3() ? expected.unit : "");
        EXPECT_NEAR(parameter->getDefaultValue(),
                    juce::jmap(expected.defaultValue, expected.minimum, expected.maximum, 0.0f, 1.0f),
                    1.0e-6f);
        EXPECT_EQ(parameter->getText(parameter->getDefaultValue(), 100), expected.defaultText[formatIndex]);
        EXPECT_EQ(parameter->getCurrentValueAsText(), expected.defaultText[formatIndex]);

        setPlain(*parameter, expected.id, expected.otherValue);
        EXPECT_EQ(parameter->getCurrentValueAsText(), expected.otherText[formatIndex]);
        parameter->setValue(parameter->getDefaultValue());
    }
}

TEST_P(PluginDescription, ChoicesAreSteppedWithTheirNames)
{
    auto* division = pluginParameter(*plugin, GetParam(), "division");
    ASSERT_NE(division, nullptr);
    EXPECT_EQ(division->getNumSteps(), 12);
    EXPECT_TRUE(division->isDiscrete());

    const juce::StringArray names{"1/4",  "1/8",  "1/16",  "1/4D",   "1/8D",   "1/16D",
                                  "1/4T", "1/8T", "1/16T", "1/4(5)", "1/8(5)", "1/16(5)"};
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(division->getText(static_cast<float>(i) / 11.0f, 100), names[i]) << i;

    for (const auto* id : {"sync", "bypass"})
    {
        auto* toggle = pluginParameter(*plugin, GetParam(), id);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->getNumSteps(), 2) << id;
        EXPECT_TRUE(toggle->isDiscrete()) << id;
    }
}

TEST_P(PluginDescription, OffersItsBypassToTheHost)
{
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    EXPECT_EQ(bypass->getName(100), "Bypass");
    EXPECT_EQ(bypass->getDefaultValue(), 0.0f);

    if (isVst3())
    {
        EXPECT_EQ(bypass, pluginParameter(*plugin, GetParam(), "bypass"));
    }
    else
    {
        // In LV2 the host's bypass is the lv2:enabled port (inverted by JUCE's
        // host), separate from the plug-in's own "bypass" port.
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(bypass);
        ASSERT_NE(hosted, nullptr);
        EXPECT_EQ(hosted->getParameterID(), "sym:enabled");
        EXPECT_NE(bypass, pluginParameter(*plugin, GetParam(), "bypass"));
    }
}

TEST_P(PluginDescription, ReportsATailThatFollowsFeedback)
{
    constexpr double sampleRate = 48000.0;
    auto* feedback = pluginParameter(*plugin, GetParam(), "feedback");
    ASSERT_NE(feedback, nullptr);
    plugin->prepareToPlay(sampleRate, 512);

    struct Case
    {
        float feedbackPercent;
        double seconds;
    };
    // -60 dB at 2 s per repeat: 2 × ln(0.001) / ln(g), capped at 30 s.
    const Case cases[] = {{30.0f, 11.4749}, {0.0f, 0.0},   {0.5f, 0.0},
                          {50.0f, 19.9316}, {80.0f, 30.0}, {100.0f, 30.0}};

    juce::AudioBuffer<float> silence(2, 512);
    juce::MidiBuffer midi;
    for (const auto& c : cases)
    {
        setPlain(*feedback, "feedback", c.feedbackPercent);
        silence.clear();
        plugin->processBlock(silence, midi); // delivers the value to the plug-in

        // VST3 reports whole samples; LV2 has no way to report a tail.
        const auto expected = isVst3() ? c.seconds : 0.0;
        EXPECT_NEAR(plugin->getTailLengthSeconds(), expected, 1.0e-4 + 1.0 / sampleRate) << c.feedbackPercent;
    }
    plugin->releaseResources();
}

struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input, output;
    bool acceptedAsVst3, acceptedAsLv2;
};

TEST_P(PluginDescription, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    // LV2 ports are fixed at two in, two out, so only stereo remains there. A
    // VST3 host may switch a bus off at any time (JUCE's wrapper then keeps
    // every bus on), so a disabled bus is not refused as VST3.
    const LayoutCase cases[] = {
        {"mono to mono", Set::mono(), Set::mono(), true, false},
        {"stereo to stereo", Set::stereo(), Set::stereo(), true, true},
        {"mono to stereo", Set::mono(), Set::stereo(), false, false},
        {"stereo to mono", Set::stereo(), Set::mono(), false, false},
        {"5.1 to 5.1", Set::create5point1(), Set::create5point1(), false, false},
        {"disabled input", Set::disabled(), Set::stereo(), true, false},
        {"disabled output", Set::stereo(), Set::disabled(), true, false},
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.input);
        layout.outputBuses.add(c.output);
        const auto accepted = isVst3() ? c.acceptedAsVst3 : c.acceptedAsLv2;
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), accepted) << c.name;
    }

    // A layout that is accepted is also applied and used.
    for (const auto& set : {Set::mono(), Set::stereo()})
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(set);
        layout.outputBuses.add(set);
        if (!plugin->checkBusesLayoutSupported(layout))
            continue;
        ASSERT_TRUE(plugin->setBusesLayout(layout)) << set.getDescription();
        EXPECT_EQ(plugin->getTotalNumInputChannels(), set.size());
        EXPECT_EQ(plugin->getTotalNumOutputChannels(), set.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, PluginDescription, testing::Values(Format::vst3, Format::lv2),
                         formatParamName);

} // namespace
} // namespace hosting
