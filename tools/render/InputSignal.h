#pragma once

#include "Expected.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>

namespace wrenlow::render
{

// Where the renderer's input samples come from: a file read block by block,
// or a buffer held in memory (the demo).
class InputSignal
{
public:
    virtual ~InputSignal() = default;

    virtual double sampleRate() const = 0;
    virtual int numChannels() const = 0;
    virtual juce::int64 lengthInSamples() const = 0;

    // Fills the first numSamples of every channel of dest, starting at
    // startSample of the input. False if the samples could not be read.
    virtual bool read(juce::AudioBuffer<float>& dest, int numSamples, juce::int64 startSample) = 0;
};

// Opens an audio file with one or two channels: WAV, AIFF, FLAC, Ogg Vorbis
// or another type libsndfile reads.
cli::Expected<std::unique_ptr<InputSignal>> openInputFile(const std::string& path);

std::unique_ptr<InputSignal> makeBufferInput(juce::AudioBuffer<float> samples, double sampleRate);

} // namespace wrenlow::render
