#pragma once

#include "Expected.h"
#include "OutputFormat.h"
#include "SoundFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::render
{

// The output file, written to a hidden temporary file beside the target and
// renamed over it only by commit(). Until then the target is untouched, and
// if commit() is never reached the temporary file is deleted.
class OutputFile
{
public:
    // Checks that the path can take a file and opens the temporary one.
    static cli::Expected<std::unique_ptr<OutputFile>> create(const std::string& path, OutputFormat format,
                                                             double sampleRate, int numChannels);

    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends samples; false once anything could not be written.
    bool write(const juce::AudioBuffer<float>& buffer, int numSamples);

    // Finishes the file and moves it into place. Call once, at the end.
    std::optional<std::string> commit();

    // Samples beyond full scale that integer output had to clip so far.
    juce::int64 clippedSamples() const noexcept { return clipped; }

private:
    OutputFile(std::string path, std::string targetPath, std::string stagingPath, SoundFileHandle file,
               OutputFormat format, int numChannels);

    std::string displayPath;
    std::string target;
    std::string staging; // empty once moved into place
    SoundFileHandle file;
    OutputFormat format;
    int numChannels;
    juce::int64 framesWritten = 0;
    juce::int64 clipped = 0;
    std::vector<float> interleaved;
};

} // namespace wrenlow::render
