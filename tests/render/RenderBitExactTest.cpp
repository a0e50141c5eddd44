// Pins what the program writes, bit for bit, for the demo input under a few
// settings: speed work on the engine must leave every sample as it was. A
// deliberate change of the sound updates the table, with its reason.

#include "RenderProgramRig.h"

#include <cstdint>
#include <cstring>

using namespace wrenlow::render::test;

namespace
{
// FNV-1a over the bits of every sample, channel after channel.
std::uint64_t hashOf(const juce::AudioBuffer<float>& samples)
{
    std::uint64_t h = 14695981039346656037ull;
    for (int c = 0; c < samples.getNumChannels(); ++c)
        for (int i = 0; i < samples.getNumSamples(); ++i)
        {
            std::uint32_t bits = 0;
            const auto sample = samples.getSample(c, i);
            std::memcpy(&bits, &sample, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

juce::String hex(std::uint64_t value)
{
    return "0x" + juce::String::toHexString(static_cast<juce::int64>(value)).paddedLeft('0', 16);
}

struct Row
{
    std::uint64_t expected;
    juce::StringArray args;
};
} // namespace

TEST(RenderProgram, DemoOutputIsBitForBitWhatItWas)
{
    const std::vector<Row> rows{
        {0x7c7e135202a0247aull, {"--tail"}},
        {0xe621f2e73cc3956aull,
         {"--set", "spread=60", "--set", "mod=80", "--set", "feedback=100", "--block", "1"}},
        {0x9862d16e27567ebbull,
         {"--set", "sync=on", "--set", "division=1/8D", "--tempo", "97", "--set", "mod=25", "--block",
          "4096"}},
        {0xec37d7f6947c6d6cull, {"--bypass", "--set", "spread=30", "--tail"}},
    };

    TempFolder folder;
    for (const auto& row : rows)
    {
        const auto out = folder / "out.wav";
        auto args = juce::StringArray{"--demo", out.getFullPathName()};
        args.addArray(row.args);
        const auto run = runRender(args);
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        const auto audio = readAudio(out);
        ASSERT_TRUE(audio.has_value());
        EXPECT_EQ(hex(hashOf(audio->samples)), hex(row.expected)) << row.args.joinIntoString(" ");
    }
}
