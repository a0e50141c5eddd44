// The hosted VST3 under the treatment a strict host gives it: automation
// between blocks, odd and oversized blocks, many sample rates, repeated
// prepare and release, both layouts. Nothing may crash, and finite input must
// always give finite output.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <random>

namespace hosting
{
namespace
{

juce::AudioChannelSet channelSet(int numChannels)
{
    return numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
}

void useLayout(juce::AudioPluginInstance& plugin, int numChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet(numChannels));
    layout.outputBuses.add(channelSet(numChannels));
    ASSERT_TRUE(plugin.setBusesLayout(layout)) << numChannels;
}

// Noise with the occasional loud spike and a run of denormal-sized values.
void fillWithNoise(juce::AudioBuffer<float>& buffer, std::mt19937& rng)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_int_distribution<int> rare(0, 999);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto pick = rare(rng);
            buffer.setSample(channel, i, pick == 0 ? 100.0f * noise(rng) : pick == 1 ? 1.0e-40f : noise(rng));
        }
}

class HostedVst3Robustness : public testing::TestWithParam<int> // channels
{
};

TEST_P(HostedVst3Robustness, SurvivesRandomAutomationAndBlockSizes)
{
    const auto numChannels = GetParam();
    auto plugin = load(Format::vst3);
    ASSERT_NE(plugin, nullptr);
    useLayout(*plugin, numChannels);

    constexpr int preparedBlock = 512;
    plugin->prepareToPlay(48000.0, preparedBlock);

    std::mt19937 rng(20240611u + static_cast<unsigned>(numChannels));
    std::uniform_int_distribution<int> blockSizes(0, preparedBlock);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> parameterIndex(0, plugin->getParameters().size() - 1);

    juce::AudioBuffer<float> buffer(numChannels, preparedBlock);
    juce::MidiBuffer midi;
    for (int block = 0; block < 1500; ++block)
    {
        // A few random moves per block, extremes included: the host may send
        // exactly 0 or 1 as well as anything between.
        for (int moves = static_cast<int>(unit(rng) * 4.0f); moves > 0; --moves)
        {
            const auto pick = unit(rng);
            const auto value = pick < 0.1f ? 0.0f : pick < 0.2f ? 1.0f : unit(rng);
            plugin->getParameters()[parameterIndex(rng)]->setValue(value);
        }

        const auto length = blockSizes(rng);
        juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), numChannels, 0, length);
        fillWithNoise(view, rng);
        plugin->processBlock(view, midi);
        ASSERT_TRUE(allFinite(view)) << "block " << block << " of " << length << " samples";
    }
    plugin->releaseResources();
}

TEST_P(HostedVst3Robustness, BlockSizesDoNotChangeTheOutputAtAnySampleRate)
{
    // With fixed settings the output cannot depend on how the host cuts the
    // stream into blocks, empty ones included. Never more than was prepared:
    // VST3 forbids it (see OversizedBlock below).
    const auto numChannels = GetParam();
    const double sampleRates[] = {22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const std::vector<int> blockPatterns[] = {{1}, {0, 7, 0, 1}, {511, 509}, {3, 500, 64}};
    constexpr int preparedBlock = 512;

    for (const auto sampleRate : sampleRates)
    {
        SCOPED_TRACE(testing::Message() << sampleRate << " Hz");
        const auto length = static_cast<int>(0.4 * sampleRate);
        auto input = juce::AudioBuffer<float>(numChannels, length);
        std::mt19937 rng(7u);
        fillWithNoise(input, rng);

        const auto renderWith = [&](const std::vector<int>& pattern)
        {
            auto plugin = load(Format::vst3, sampleRate, preparedBlock);
            auto audio = input;
            if (plugin == nullptr)
                return audio;
            useLayout(*plugin, numChannels);
            for (const auto& [id, value] : std::vector<Setting>{{"time", 3.7f},
                                                                {"feedback", 90.0f},
                                                                {"spread", 100.0f},
                                                                {"mod", 100.0f},
                                                                {"wet", 80.0f}})
                setPlain(*pluginParameter(*plugin, Format::vst3, id), id, value);

            plugin->prepareToPlay(sampleRate, preparedBlock);
            juce::MidiBuffer midi;
            size_t next = 0;
            for (int start = 0; start < length;)
            {
                const auto size = juce::jmin(pattern[next++ % pattern.size()], length - start);
                juce::AudioBuffer<float> view(audio.getArrayOfWritePointers(), numChannels, start, size);
                plugin->processBlock(view, midi);
                start += size;
            }
            plugin->releaseResources();
            return audio;
        };

        const auto reference = renderWith({preparedBlock});
        ASSERT_TRUE(allFinite(reference));
        ASSERT_NE(describeDifference(input, reference), "");
        for (const auto& pattern : blockPatterns)
        {
            SCOPED_TRACE(testing::Message() << "blocks " << testing::PrintToString(pattern));
            const auto output = renderWith(pattern);
            EXPECT_EQ(describeDifference(reference, output), "");
        }
    }
}

TEST_P(HostedVst3Robustness, RepeatedPrepareAndReleaseStartsClean)
{
    // Each prepare clears the echoes: silence after a re-prepare stays silent
    // however loud the run before it, across rates and layouts.
    const auto numChannels = GetParam();
    auto plugin = load(Format::vst3);
    ASSERT_NE(plugin, nullptr);
    auto* feedback = pluginParameter(*plugin, Format::vst3, "feedback");
    ASSERT_NE(feedback, nullptr);
    setPlain(*feedback, "feedback", 95.0f);

    const double sampleRates[] = {44100.0, 192000.0, 22050.0, 48000.0, 96000.0};
    std::mt19937 rng(99u);
    juce::MidiBuffer midi;
    for (int round = 0; round < 20; ++round)
    {
        const auto sampleRate = sampleRates[round % std::size(sampleRates)];
        const auto channels = round % 3 == 2 ? 3 - numChannels : numChannels; // now and then the other layout
        const auto blockSize = 64 << (round % 4);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << sampleRate << " Hz, " << channels
                                        << " channels, blocks of " << blockSize);

        useLayout(*plugin, channels);
        plugin->prepareToPlay(sampleRate, blockSize);

        juce::AudioBuffer<float> buffer(channels, blockSize);
        buffer.clear();
        plugin->processBlock(buffer, midi);
        EXPECT_EQ(buffer.getMagnitude(0, blockSize), 0.0f) << "echoes survived prepareToPlay";

        for (int block = 0; block < 30; ++block)
        {
            fillWithNoise(buffer, rng);
            plugin->processBlock(buffer, midi);
            ASSERT_TRUE(allFinite(buffer));
        }
        plugin->releaseResources();
        if (round % 5 == 4)
            plugin->releaseResources(); // hosts do release twice
    }
}

std::string layoutName(const testing::TestParamInfo<int>& info)
{
    return info.param == 1 ? "Mono" : "Stereo";
}

INSTANTIATE_TEST_SUITE_P(Layouts, HostedVst3Robustness, testing::Values(1, 2), layoutName);

// A block longer than the prepared maximum breaks VST3's contract, and JUCE's
// VST3 wrapper (inside the plug-in) then writes past its scratch buffer when
// the host processes in place, which crashes. Kept disabled as a reproduction:
// run with --gtest_also_run_disabled_tests.
TEST(HostedVst3RobustnessBeyondContract, DISABLED_OversizedBlock)
{
    auto plugin = load(Format::vst3);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 513);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin->processBlock(buffer, midi);
    EXPECT_TRUE(allFinite(buffer));
    plugin->releaseResources();
}

TEST(HostedVst3RobustnessWithDisabledBus, ProcessesFiniteOutput)
{
    // A VST3 host may switch the input bus off; JUCE's wrapper then falls back
    // to the full layout, and the audio must still be sane.
    auto plugin = load(Format::vst3);
    ASSERT_NE(plugin, nullptr);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::disabled());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    plugin->setBusesLayout(layout);

    plugin->prepareToPlay(48000.0, 256);
    const auto channels = juce::jmax(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, 256);
    std::mt19937 rng(5u);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        fillWithNoise(buffer, rng);
        plugin->processBlock(buffer, midi);
        ASSERT_TRUE(allFinite(buffer));
    }
    plugin->releaseResources();
}

} // namespace
} // namespace hosting
