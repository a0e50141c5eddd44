#include "InputSignal.h"

#include <cmath>

namespace wrenlow::render
{

namespace
{
class FileInput final : public InputSignal
{
public:
    explicit FileInput(std::unique_ptr<juce::AudioFormatReader> source) : reader(std::move(source)) {}

    double sampleRate() const override { return reader->sampleRate; }
    int numChannels() const override { return static_cast<int>(reader->numChannels); }
    juce::int64 lengthInSamples() const override { return reader->lengthInSamples; }

    bool read(juce::AudioBuffer<float>& dest, int numSamples, juce::int64 startSample) override
    {
        return reader->read(&dest, 0, numSamples, startSample, true, true);
    }

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
};

class BufferInput final : public InputSignal
{
public:
    BufferInput(juce::AudioBuffer<float> buffer, double sampleRateHz)
        : samples(std::move(buffer)), rate(sampleRateHz)
    {
    }

    double sampleRate() const override { return rate; }
    int numChannels() const override { return samples.getNumChannels(); }
    juce::int64 lengthInSamples() const override { return samples.getNumSamples(); }

    bool read(juce::AudioBuffer<float>& dest, int numSamples, juce::int64 startSample) override
    {
        if (startSample < 0 || startSample + numSamples > samples.getNumSamples())
            return false;
        for (int channel = 0; channel < dest.getNumChannels(); ++channel)
            dest.copyFrom(channel, 0, samples, channel, static_cast<int>(startSample), numSamples);
        return true;
    }

private:
    juce::AudioBuffer<float> samples;
    double rate;
};
} // namespace

Expected<std::unique_ptr<InputSignal>> openInputFile(const std::string& path)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    if (file.isDirectory())
        return Error{"input '" + path + "' is a folder"};
    if (!file.existsAsFile())
        return Error{"input '" + path + "' does not exist"};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return Error{"cannot read '" + path + "' as audio (expected a WAV or AIFF file)"};

    if (reader->numChannels < 1)
        return Error{"input '" + path + "' has no channels"};
    if (reader->numChannels > 2)
        return Error{"input '" + path + "' has " + std::to_string(reader->numChannels) +
                     " channels; only mono and stereo are supported"};
    if (!(reader->sampleRate > 0.0) || !std::isfinite(reader->sampleRate))
        return Error{"input '" + path + "' has no valid sample rate"};
    if (reader->lengthInSamples < 0)
        return Error{"input '" + path + "' has no valid length"};

    return std::unique_ptr<InputSignal>(std::make_unique<FileInput>(std::move(reader)));
}

std::unique_ptr<InputSignal> makeBufferInput(juce::AudioBuffer<float> samples, double sampleRate)
{
    return std::make_unique<BufferInput>(std::move(samples), sampleRate);
}

} // namespace wrenlow::render
