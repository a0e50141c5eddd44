// The output file's promise: the target changes only on commit(), and a
// render abandoned half-way (any early return) leaves no trace.

#include "OutputFile.h"

#include "support/TemporaryFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using wrenlow::render::FileType;
using wrenlow::render::OutputFile;
using wrenlow::render::OutputFormat;
using wrenlow::render::SampleEncoding;

constexpr OutputFormat floatWav{FileType::wav, SampleEncoding::float32};

class OutputFileTest : public ::testing::Test
{
protected:
    // Lists the files directly in the folder, so a test notices a staging file whatever its name.
    juce::Array<juce::File> filesInFolder() const
    {
        return folder.findChildFiles(juce::File::findFiles, false, "*"); // hidden ones too
    }

    // mkdtemp's, so that tests running at once never share it.
    wrenlow::test::TemporaryFolder temporary{"wrenlow-output-test"};
    // Refers into temporary, so it must stay declared after it: members are initialised in
    // declaration order.
    const juce::File& folder = temporary.path();
};

// Sample i is i / length in each channel, so a length of 1000 runs from 0 to 0.999.
juce::AudioBuffer<float> ramp(int numChannels, int length)
{
    juce::AudioBuffer<float> buffer(numChannels, length);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample(channel, i, static_cast<float>(i) / static_cast<float>(length));
    return buffer;
}

TEST_F(OutputFileTest, AbandonedWriteLeavesTheTargetAsItWas)
{
    const auto target = folder.getChildFile("out.wav");
    ASSERT_TRUE(target.replaceWithText("earlier render"));

    {
        // Belongs to the inner block, whose end destroys the output without a commit, as an early
        // return would.
        auto output = OutputFile::create(target.getFullPathName().toStdString(), floatWav, 48000.0, 2);
        ASSERT_TRUE(output.ok()) << output.error();
        ASSERT_TRUE(output.value()->write(ramp(2, 1000), 1000));
        EXPECT_EQ(filesInFolder().size(), 2) << "the samples go to a staging file";
        EXPECT_EQ(target.loadFileAsString(), "earlier render");
    }

    EXPECT_EQ(target.loadFileAsString(), "earlier render");
    EXPECT_EQ(filesInFolder(), juce::Array<juce::File>{target}) << "the staging file is removed";
}

TEST_F(OutputFileTest, CommitMovesACompleteFileIntoPlace)
{
    const auto target = folder.getChildFile("out.wav");
    ASSERT_TRUE(target.replaceWithText("earlier render"));

    auto output = OutputFile::create(target.getFullPathName().toStdString(), floatWav, 44100.0, 1);
    ASSERT_TRUE(output.ok()) << output.error();
    const auto samples = ramp(1, 3000);
    // The count, not the buffer's length, decides how much is written: the first call takes 1000
    // of the 3000 samples and the second 3000, for the 4000 read back below.
    ASSERT_TRUE(output.value()->write(samples, 1000));
    ASSERT_TRUE(output.value()->write(samples, 3000));
    // commit() returns an optional error, so an empty result means success.
    ASSERT_FALSE(output.value()->commit().has_value());
    // Destroying the output after the commit must not take the finished file with it.
    output.value().reset();

    EXPECT_EQ(filesInFolder(), juce::Array<juce::File>{target});
    juce::WavAudioFormat wav;
    // The reader takes over the stream released here; passing true has it deleted even if no
    // reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(target.createInputStream().release(), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInSamples, 4000);
    EXPECT_EQ(reader->numChannels, 1u);
    EXPECT_EQ(reader->sampleRate, 44100.0);
    EXPECT_TRUE(reader->usesFloatingPointData);
}
} // namespace
