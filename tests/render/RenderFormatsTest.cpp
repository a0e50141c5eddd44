// End-to-end tests of the file types the built wrenlow-render program reads
// and writes. Inputs are made with libsndfile in a temporary folder; the
// outputs are read back with it.

#include "RenderProgramRig.h"

#include <cstring>

namespace
{
using namespace wrenlow::render::test;

constexpr int frames = 4801; // odd, so no block size divides it

// A whole number per sample that uses the top and bottom bits of a 16-bit
// word, different on each channel and never the same twice in a row.
std::vector<int> integerPattern(int numChannels, int bits)
{
    const auto top = (1 << (bits - 1)) - 1;
    std::vector<int> values;
    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            values.push_back(
                static_cast<int>((static_cast<long long>(i) * 7919 + channel * 104729) % (2 * top + 1)) -
                top);
    return values;
}

std::vector<float> sinePattern(int numChannels, double sampleRate)
{
    std::vector<float> values;
    for (int i = 0; i < frames; ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            values.push_back(0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi *
                                                                (440.0 + 220.0 * channel) * i / sampleRate)));
    return values;
}

// Where the first two runs of floats differ, for a readable failure.
std::string firstDifference(const std::vector<float>& expected, const std::vector<float>& actual)
{
    if (expected.size() != actual.size())
        return std::to_string(actual.size()) + " values, " + std::to_string(expected.size()) + " expected";
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::memcmp(&expected[i], &actual[i], sizeof(float)) != 0)
            return "value " + std::to_string(i) + ": " + std::to_string(actual[i]) + ", " +
                   std::to_string(expected[i]) + " expected";
    return {};
}

// Each type and depth comes in as the float the processor would get from
// JUCE's readers: an integer sample left-justified in 32 bits times
// 1 / (2^31 - 1), a float as it is. Through the host's bypass the output is
// then exactly those values.
TEST(RenderFormats, ReadsEveryTypeAndDepth)
{
    struct Case
    {
        const char* name;
        int format;
        int bits; // of the integers written; 0 for float data
        int channels;
        double sampleRate;
    };
    const Case cases[]{
        {"in16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 2, 48000.0},
        {"in24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, 1, 44100.0},
        {"in32.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, 2, 96000.0},
        {"infloat.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0, 2, 48000.0},
        {"in16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, 1, 48000.0},
        {"in24.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, 2, 44100.0},
        {"in16.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 2, 44100.0},
        {"in24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, 1, 88200.0},
        // The type is found from the contents, not the name.
        {"flac-named.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 1, 48000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const auto in = folder / c.name;

        std::vector<float> expected;
        if (c.bits == 0)
        {
            expected = sinePattern(c.channels, c.sampleRate);
            expected[1] = 1.75f; // beyond full scale: float keeps it
            writeSoundFile(in, c.format, c.channels, c.sampleRate, expected);
        }
        else
        {
            std::vector<int> leftJustified;
            for (const auto value : integerPattern(c.channels, c.bits))
            {
                const auto word = static_cast<int>(static_cast<unsigned>(value) << (32 - c.bits));
                leftJustified.push_back(word);
                expected.push_back(static_cast<float>(word) * (1.0f / static_cast<float>(0x7fffffff)));
            }
            writeSoundFile(in, c.format, c.channels, c.sampleRate, leftJustified);
        }

        const auto run = runRender(
            {"--bypass", "--block", "1000", in.getFullPathName(), (folder / "out.wav").getFullPathName()});
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        const auto out = readSoundFile(folder / "out.wav");
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->info.channels, c.channels);
        EXPECT_EQ(out->info.samplerate, static_cast<int>(c.sampleRate));
        EXPECT_EQ(firstDifference(expected, out->samples), "");
    }
}

// Vorbis is lossy: the render must hold what the decoder gives, which is
// close to what was encoded.
TEST(RenderFormats, ReadsOggVorbis)
{
    for (const auto channels : {1, 2})
    {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        TempFolder folder;
        const auto in = folder / "in.ogg";
        const auto source = sinePattern(channels, 44100.0);
        writeSoundFile(in, SF_FORMAT_OGG | SF_FORMAT_VORBIS, channels, 44100.0, source);
        const auto decoded = readSoundFile(in);
        ASSERT_TRUE(decoded.has_value());

        const auto run =
            runRender({"--bypass", in.getFullPathName(), (folder / "out.wav").getFullPathName()});
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        const auto out = readSoundFile(folder / "out.wav");
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->info.channels, channels);
        EXPECT_EQ(out->info.samplerate, 44100);
        EXPECT_EQ(firstDifference(decoded->samples, out->samples), "");

        ASSERT_EQ(out->samples.size(), source.size());
        double error = 0.0;
        for (size_t i = 0; i < source.size(); ++i)
            error = std::max(error, static_cast<double>(std::abs(out->samples[i] - source[i])));
        EXPECT_LT(error, 0.05) << "the decoded sine is far from the one encoded";
    }
}

// The output's extension picks the type and --bits the samples, and what a
// type cannot store, or a type that is not written, is refused before any
// file is made.
TEST(RenderFormats, OutputTypeAndSamplesFollowTheNameAndBits)
{
    struct Case
    {
        const char* output;
        const char* bits;   // nullptr: the default
        int expectedFormat; // 0: refused
    };
    const Case cases[]{
        {"out.wav", nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.wav", "16", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"out.wav", "24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"out.wav", "32f", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"OUT.WAV", nullptr, SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"out.aiff", nullptr, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"out.aif", "16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"out.aif", "32f", SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.flac", nullptr, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.flac", "16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"out.flac", "24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.flac", "32f", 0},
        {"out.ogg", nullptr, 0},
        {"out.mp3", "16", 0},
        {"out", nullptr, 0},
        {"out.wav.txt", nullptr, 0},
    };

    TempFolder folder;
    const auto input = noise(2, 4800);
    writeAudio(folder / "in.wav", input, 48000.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.output) + " --bits " + (c.bits != nullptr ? c.bits : "(default)"));
        const auto out = folder / c.output;
        out.deleteFile();

        juce::StringArray args{"--bypass"};
        if (c.bits != nullptr)
            args.addArray({"--bits", c.bits});
        const auto before = snapshot(folder.path());
        const auto run = runRender(withFiles(args, folder / "in.wav", out));

        if (c.expectedFormat == 0)
        {
            EXPECT_EQ(run.exitCode, 2) << run.errorOutput;
            EXPECT_TRUE(run.errorOutput.startsWith("wrenlow-render: ")) << run.errorOutput;
            EXPECT_EQ(run.errorOutput.trimEnd().indexOfChar('\n'), -1) << run.errorOutput;
            EXPECT_TRUE(snapshot(folder.path()) == before) << "files now: " << listing(folder.path());
            continue;
        }

        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;
        const auto written = readSoundFile(out);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->info.format, c.expectedFormat)
            << "format 0x" << juce::String::toHexString(written->info.format);
        EXPECT_EQ(written->info.channels, 2);
        EXPECT_EQ(written->info.samplerate, 48000);
        ASSERT_EQ(written->info.frames, 4800);

        // The samples survive to the output's resolution.
        const auto step = (c.expectedFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16   ? 1.0f / 32768.0f
                          : (c.expectedFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 1.0f / 8388608.0f
                                                                                       : 0.0f;
        float worst = 0.0f;
        for (int i = 0; i < 4800; ++i)
            for (int channel = 0; channel < 2; ++channel)
                worst = std::max(worst, std::abs(written->samples[static_cast<size_t>(i * 2 + channel)] -
                                                 input.getSample(channel, i)));
        EXPECT_LE(worst, step) << "largest error";
        EXPECT_TRUE(run.errorOutput.isEmpty()) << run.errorOutput;
    }
}

// The float WAV is what the plug-in made, byte for byte, and plain enough
// for any reader: JUCE's too.
TEST(RenderFormats, FloatWavHoldsTheProcessorsBits)
{
    TempFolder folder;
    writeAudio(folder / "in.wav", noise(2, 4800), 48000.0);
    const auto run = runRender(withFiles({"--set", "feedback=80"}, folder / "in.wav", folder / "out.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

    const auto viaJuce = readAudio(folder / "out.wav");
    const auto viaSndfile = readSoundFile(folder / "out.wav");
    ASSERT_TRUE(viaJuce.has_value());
    ASSERT_TRUE(viaSndfile.has_value());
    EXPECT_TRUE(viaJuce->isFloat);
    EXPECT_EQ(viaJuce->bitsPerSample, 32u);

    std::vector<float> interleaved;
    for (int i = 0; i < viaJuce->samples.getNumSamples(); ++i)
        for (int channel = 0; channel < 2; ++channel)
            interleaved.push_back(viaJuce->samples.getSample(channel, i));
    EXPECT_EQ(firstDifference(viaSndfile->samples, interleaved), "");

    // No PEAK chunk: it holds the time it was written, so that two renders of
    // the same thing would differ. libsndfile leaves a PAD chunk in its place.
    juce::MemoryBlock bytes;
    ASSERT_TRUE((folder / "out.wav").loadFileAsData(bytes));
    std::vector<std::string> chunks;
    const auto* data = static_cast<const char*>(bytes.getData());
    for (size_t at = 12; at + 8 <= bytes.getSize();)
    {
        chunks.emplace_back(data + at, 4);
        std::uint32_t size = 0;
        std::memcpy(&size, data + at + 4, 4); // little-endian, as is the machine
        at += 8 + size + (size & 1);
    }
    EXPECT_EQ(chunks, (std::vector<std::string>{"fmt ", "fact", "PAD ", "data"}));
}

// Integer output saturates beyond full scale instead of wrapping round to
// the other extreme, and says how many samples it clipped. Float keeps them
// and says nothing.
TEST(RenderFormats, IntegerOutputClipsAndCountsTheClippedSamples)
{
    struct Case
    {
        const char* output;
        const char* bits;
        int top; // the largest integer sample, as libsndfile gives it left-justified
    };
    const Case cases[]{
        {"out.wav", "16", 0x7fff0000},  {"out.aiff", "24", 0x7fffff00}, {"out.flac", "16", 0x7fff0000},
        {"out.flac", "24", 0x7fffff00}, {"out.wav", "32f", 0},
    };

    // Five samples beyond full scale on the left, two on the right; 1.0 is
    // full scale and is not counted.
    auto input = noise(2, 4800);
    for (const auto at : {10, 20, 30})
        input.setSample(0, at, 1.5f);
    for (const auto at : {40, 50})
        input.setSample(0, at, -1.25f);
    input.setSample(1, 60, 3.0f);
    input.setSample(1, 70, -1.0001f);
    input.setSample(1, 80, 1.0f);
    input.setSample(1, 90, -1.0f);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.output) + " --bits " + c.bits);
        TempFolder folder;
        writeAudio(folder / "in.wav", input, 48000.0);
        const auto out = folder / c.output;
        const auto run = runRender(withFiles({"--bypass", "--bits", c.bits}, folder / "in.wav", out));
        ASSERT_EQ(run.exitCode, 0) << run.errorOutput;

        if (c.top == 0)
        {
            EXPECT_TRUE(run.errorOutput.isEmpty()) << run.errorOutput;
            const auto written = readSoundFile(out);
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(written->samples[20], 1.5f);
            EXPECT_EQ(written->samples[121], 3.0f);
            continue;
        }

        EXPECT_TRUE(
            run.errorOutput.startsWith("wrenlow-render: warning: 7 samples beyond full scale clipped"))
            << run.errorOutput;
        EXPECT_TRUE(run.errorOutput.contains(out.getFullPathName())) << run.errorOutput;
        EXPECT_EQ(run.errorOutput.trimEnd().indexOfChar('\n'), -1) << run.errorOutput;

        const auto written = readSoundFile(out, true);
        ASSERT_TRUE(written.has_value());
        const auto at = [&](int channel, int i)
        { return written->integers[static_cast<size_t>(i * 2 + channel)]; };
        for (const auto i : {10, 20, 30})
            EXPECT_EQ(at(0, i), c.top) << "left " << i;
        for (const auto i : {40, 50})
            EXPECT_EQ(at(0, i), std::numeric_limits<int>::min()) << "left " << i;
        EXPECT_EQ(at(1, 60), c.top);
        EXPECT_EQ(at(1, 70), std::numeric_limits<int>::min());
        EXPECT_EQ(at(1, 80), c.top) << "full scale";
        EXPECT_EQ(at(1, 90), std::numeric_limits<int>::min()) << "full scale";
    }
}
} // namespace
