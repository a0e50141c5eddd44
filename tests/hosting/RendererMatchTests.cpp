// The hosted VST3 and LV2 give exactly what wrenlow-render gives for the same
// input and settings: the formats' wrappers add nothing to the sound.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace hosting
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// A folder for one comparison's files, kept when the test fails so that the
// WAVs can be inspected. Made by mkdtemp: CTest runs the cases as programs
// side by side, and two that searched for a free name at once took the same
// folder and read each other's files.
struct ScratchFolder
{
    ScratchFolder() : folder(create()) {}

    static juce::File create()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("wrenlow-hosting-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot create a folder from " << pattern;
        return juce::File(pattern);
    }

    ~ScratchFolder()
    {
        if (testing::Test::HasFailure())
            std::cout << "files kept in " << folder.getFullPathName() << "\n";
        else
            folder.deleteRecursively();
    }

    juce::File folder;
};

struct MatchCase
{
    const char* name;
    Format format;
    int numChannels;
    std::vector<Setting> settings;
    bool hostBypass;
};

std::string caseName(const testing::TestParamInfo<MatchCase>& info)
{
    return info.param.name;
}

const std::vector<Setting> busySettings{
    {"time", 375.0f}, {"feedback", 60.0f}, {"spread", 100.0f}, {"mod", 50.0f}};

const MatchCase matchCases[] = {
    {"Vst3StereoDefaults", Format::vst3, 2, {}, false},
    {"Vst3StereoBusy", Format::vst3, 2, busySettings, false},
    {"Vst3StereoHostBypass", Format::vst3, 2, busySettings, true},
    {"Vst3MonoDefaults", Format::vst3, 1, {}, false},
    {"Vst3MonoBusy", Format::vst3, 1, busySettings, false},
    {"Vst3MonoHostBypass", Format::vst3, 1, busySettings, true},
    {"Lv2StereoDefaults", Format::lv2, 2, {}, false},
    {"Lv2StereoBusy", Format::lv2, 2, busySettings, false},
    {"Lv2StereoHostBypass", Format::lv2, 2, busySettings, true},
};

// Keeps the test list readable (CTest shows the printed parameter).
void PrintTo(const MatchCase& c, std::ostream* out)
{
    *out << c.name;
}

class RendererMatch : public testing::TestWithParam<MatchCase>
{
};

juce::AudioBuffer<float> renderWithTool(const juce::File& input, const juce::File& output, const MatchCase& c)
{
    juce::StringArray args{renderTool().getFullPathName(), "--block", juce::String(blockSize)};
    for (const auto& setting : c.settings)
        args.addArray({"--set", setting.id + "=" + juce::String(setting.value)});
    if (c.hostBypass)
        args.add("--bypass");
    args.addArray({input.getFullPathName(), output.getFullPathName()});

    juce::String log;
    const auto exitCode = runProcess(args, log);
    if (exitCode != 0)
    {
        ADD_FAILURE() << args.joinIntoString(" ") << " exited with " << exitCode << ":\n" << log;
        return {};
    }
    return readWav(output);
}

TEST_P(RendererMatch, HostedOutputEqualsTheRenderer)
{
    const auto& c = GetParam();
    ASSERT_TRUE(renderTool().existsAsFile()) << renderTool().getFullPathName().toStdString();

    auto plugin = load(c.format, sampleRate, blockSize);
    ASSERT_NE(plugin, nullptr);

    const auto set = c.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    ASSERT_TRUE(plugin->setBusesLayout(layout));

    // Long enough for the echoes of several bursts, with a short last block.
    const auto input = testSignal(c.numChannels, static_cast<int>(2.5 * sampleRate) + 77, sampleRate);
    ScratchFolder scratch;
    const auto inputFile = scratch.folder.getChildFile("input.wav");
    writeFloatWav(inputFile, input, sampleRate);

    auto hosted = input;
    // Set after prepareToPlay, as hosts do: JUCE's LV2 host re-creates the
    // plug-in there, and a host bypass set before it does not survive.
    processInBlocks(*plugin, hosted, sampleRate, blockSize,
                    [&]
                    {
                        for (const auto& setting : c.settings)
                        {
                            auto* parameter = pluginParameter(*plugin, c.format, setting.id);
                            ASSERT_NE(parameter, nullptr);
                            setPlain(*parameter, setting.id, setting.value);
                        }
                        if (c.hostBypass)
                            plugin->getBypassParameter()->setValue(1.0f);
                    });
    writeFloatWav(scratch.folder.getChildFile(juce::String("hosted-") + formatName(c.format) + ".wav"),
                  hosted, sampleRate);

    const auto rendered = renderWithTool(inputFile, scratch.folder.getChildFile("rendered.wav"), c);
    ASSERT_GT(rendered.getNumSamples(), 0);

    // Bit for bit: both run the same processor on the same float values, and
    // a normalised value survives the formats' transport exactly.
    EXPECT_EQ(describeDifference(rendered, hosted), "");

    // Guards against both sides agreeing on doing nothing.
    if (!c.hostBypass)
        EXPECT_NE(describeDifference(input, hosted), "") << "the plug-in left the input unchanged";
    else
        EXPECT_EQ(describeDifference(input, hosted), "") << "bypass changed the signal";
}

INSTANTIATE_TEST_SUITE_P(Formats, RendererMatch, testing::ValuesIn(matchCases), caseName);

} // namespace
} // namespace hosting
