#pragma once

#include "Expected.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <string>

namespace wrenlow::render
{

// The output WAV, written to a hidden temporary file beside the target and
// renamed over it only by commit(). Until then the target is untouched, and
// if commit() is never reached the temporary file is deleted.
class OutputFile
{
public:
    // Checks that the path can take a file and opens the temporary one.
    static Expected<std::unique_ptr<OutputFile>> create(const std::string& path, double sampleRate,
                                                        int numChannels);

    ~OutputFile();

    // Appends samples; false once anything could not be written.
    bool write(const juce::AudioBuffer<float>& buffer, int numSamples);

    // Finishes the file and moves it into place. Call once, at the end.
    std::optional<std::string> commit();

private:
    OutputFile(std::string path, juce::File target, std::unique_ptr<juce::TemporaryFile> staging,
               std::unique_ptr<juce::AudioFormatWriter> writer, int numChannels);

    std::string displayPath;
    juce::File target;
    std::unique_ptr<juce::TemporaryFile> staging;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::int64 bytesOfSamples = 0;
    int numChannels;
};

} // namespace wrenlow::render
