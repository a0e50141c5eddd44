// Pins the processor's output bit for bit. Speed work on the engine (or on the
// framework's delay line and oscillator under it) must not change a single
// sample: each row hashes every output sample's bits and compares with the
// hash the engine gave before any such work. A deliberate change of the sound
// updates the table, with the reason in the commit.

#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace wrenlow::test;

namespace
{
struct Change
{
    int atSample; // applied before the first block that starts at or after it
    const char* id;
    float value;
};

struct Case
{
    const char* name;
    std::uint64_t expected;
    double sampleRate;
    int numChannels;
    std::vector<int> blockSizes; // used in turn, over and over
    std::vector<std::pair<const char*, float>> settings;
    std::optional<double> bpm;
    std::vector<Change> changes;
    std::pair<int, int> hostBypass; // blocks starting in [first, second) go through processBlockBypassed
};

// Seeded noise bursts over a sine, different on each channel: broadband
// enough that any change of the interpolation shows. Four and a half seconds,
// so that every line wraps around its buffer at least twice.
Channels testInput(int numChannels, double sampleRate)
{
    const auto length = static_cast<int>(4.5 * sampleRate);
    Channels input((size_t)numChannels, std::vector<float>((size_t)length));
    std::uint32_t seed = 0x2545f491u;
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const auto noise = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
            const auto burst =
                (i % static_cast<int>(0.25 * sampleRate)) < static_cast<int>(0.03 * sampleRate);
            const auto tone = std::sin(2.0 * 3.14159265358979 * (220.0 + 110.0 * c) * i / sampleRate);
            input[(size_t)c][(size_t)i] = (burst ? 0.6f * noise : 0.0f) + 0.2f * static_cast<float>(tone);
        }
    return input;
}

// FNV-1a over the bits of every sample, channel after channel.
std::uint64_t hashOf(const Channels& channels)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const auto& channel : channels)
        for (const auto sample : channel)
        {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &sample, sizeof bits);
            for (int b = 0; b < 4; ++b)
            {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

Channels render(const Case& c)
{
    const auto input = testInput(c.numChannels, c.sampleRate);
    const auto length = static_cast<int>(input.front().size());
    auto maxBlock = 0;
    for (const auto b : c.blockSizes)
        maxBlock = std::max(maxBlock, b);

    ProcessorRig rig(c.numChannels, c.sampleRate, maxBlock);
    FixedTempoPlayHead playHead(c.bpm);
    rig.processor.setPlayHead(&playHead);
    for (const auto& [id, value] : c.settings)
        rig.set(id, value);

    Channels output(input.size(), std::vector<float>((size_t)length));
    juce::AudioBuffer<float> buffer(c.numChannels, maxBlock);
    juce::MidiBuffer midi;
    size_t nextChange = 0;
    size_t nextSize = 0;

    for (int start = 0; start < length;)
    {
        while (nextChange < c.changes.size() && c.changes[nextChange].atSample <= start)
        {
            rig.set(c.changes[nextChange].id, c.changes[nextChange].value);
            ++nextChange;
        }

        const auto n = std::min(c.blockSizes[nextSize], length - start);
        nextSize = (nextSize + 1) % c.blockSizes.size();
        buffer.setSize(c.numChannels, n, false, false, true);
        for (int ch = 0; ch < c.numChannels; ++ch)
            buffer.copyFrom(ch, 0, input[(size_t)ch].data() + start, n);

        if (start >= c.hostBypass.first && start < c.hostBypass.second)
            rig.processor.processBlockBypassed(buffer, midi);
        else
            rig.processor.processBlock(buffer, midi);

        for (int ch = 0; ch < c.numChannels; ++ch)
            std::copy_n(buffer.getReadPointer(ch), n, output[(size_t)ch].data() + start);
        start += n;
    }

    rig.processor.setPlayHead(nullptr);
    return output;
}

std::string hex(std::uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llxull", static_cast<unsigned long long>(value));
    return text;
}

const std::vector<Case>& cases()
{
    using P = std::vector<std::pair<const char*, float>>;
    const P echoes{{"time", 180.0f}, {"feedback", 60.0f}, {"wet", 50.0f}, {"dry", 80.0f}};
    auto with = [](P base, P more)
    {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };

    // clang-format off
    static const std::vector<Case> table{
        // name, expected hash, rate, channels, block sizes, settings, tempo, changes, host bypass
        {"defaults", 0x7befb14712743bd0ull, 48000.0, 2, {512},
         {}, {}, {}, {0, 0}},
        {"spread_and_mod", 0x9ebd84704986c33eull, 48000.0, 2, {512},
         with(echoes, {{"spread", 70.0f}, {"mod", 90.0f}}), {}, {}, {0, 0}},
        {"short_time_full_mod", 0xa48b84a5e6e62fcdull, 48000.0, 2, {256},
         {{"time", 1.0f}, {"mod", 100.0f}, {"feedback", 40.0f}, {"wet", 100.0f}}, {}, {}, {0, 0}},
        {"feedback_at_the_cap", 0x601c488b18087eeeull, 48000.0, 2, {512},
         with(echoes, {{"feedback", 100.0f}, {"time", 40.0f}}), {}, {}, {0, 0}},
        {"sync_dotted_eighth_at_133", 0x7106a18144be2b23ull, 48000.0, 2, {512},
         with(echoes, {{"sync", 1.0f}, {"division", 5.0f}, {"mod", 30.0f}}), 133.0, {}, {0, 0}},
        {"sync_without_tempo", 0x563f05af1134dcd2ull, 48000.0, 2, {512},
         with(echoes, {{"sync", 1.0f}, {"division", 3.0f}}), {}, {}, {0, 0}},
        {"knobs_move_while_playing", 0xe48a89d9654a7d22ull, 48000.0, 2, {512},
         with(echoes, {{"spread", 20.0f}}), {}, {{12000, "time", 25.0f}, {24000, "spread", 100.0f}, {30000, "mod", 60.0f},
          {42000, "wet", 10.0f}, {50000, "time", 900.0f}, {60000, "feedback", 95.0f}}, {0, 0}},
        {"bypass_parameter_in_the_middle", 0x7e22255bff85c75dull, 48000.0, 2, {512},
         with(echoes, {{"mod", 40.0f}}), {}, {{20000, "bypass", 1.0f}, {45000, "bypass", 0.0f}}, {0, 0}},
        {"host_bypass_in_the_middle", 0x0aa353b59ebcee93ull, 48000.0, 2, {512},
         with(echoes, {{"spread", 40.0f}}), {}, {}, {20480, 45056}},
        {"mono", 0xa3aefb3d71e12b2full, 48000.0, 1, {512},
         with(echoes, {{"spread", 100.0f}, {"mod", 50.0f}}), {}, {}, {0, 0}},
        {"mono_44100", 0x55c8bf2a29899ae7ull, 44100.0, 1, {441},
         with(echoes, {{"mod", 70.0f}}), {}, {}, {0, 0}},
        {"blocks_of_one_sample", 0x6de35f0371d64045ull, 48000.0, 2, {1},
         with(echoes, {{"spread", 30.0f}, {"mod", 30.0f}}), {}, {}, {0, 0}},
        {"uneven_blocks", 0x9e87ae643c2fea13ull, 48000.0, 2, {7, 4096, 1, 333, 64},
         with(echoes, {{"spread", 30.0f}, {"mod", 30.0f}}), {}, {{30000, "time", 60.0f}}, {0, 0}},
        {"rate_44100", 0x5a997dfc944c4f3full, 44100.0, 2, {1024},
         with(echoes, {{"spread", 50.0f}, {"mod", 50.0f}}), {}, {}, {0, 0}},
        {"rate_96000", 0xcaec1e9b92ebe9acull, 96000.0, 2, {128},
         with(echoes, {{"spread", 50.0f}, {"mod", 50.0f}}), {}, {}, {0, 0}},
        {"rate_192000_longest_delay", 0x9a6229250390d414ull, 192000.0, 2, {2048},
         {{"time", 2000.0f}, {"spread", 100.0f}, {"mod", 100.0f}, {"feedback", 70.0f}, {"wet", 100.0f}}, {}, {}, {0, 0}},
    };
    // clang-format on
    return table;
}
} // namespace

TEST(BitExactOutput, EveryOutputSampleIsWhatItWas)
{
    for (const auto& c : cases())
    {
        const auto actual = hashOf(render(c));
        EXPECT_EQ(hex(actual), hex(c.expected)) << c.name;
    }
}
