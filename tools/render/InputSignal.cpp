#include "InputSignal.h"

#include "SoundFile.h"

#include <vector>

namespace wrenlow::render
{

namespace
{
// Integer samples become floats as JUCE's readers make them (the sample
// left-justified in 32 bits, times 1 / (2^31 - 1)), so a PCM file renders
// to the same bits as it did before and as in the project's LV2 host.
// libsndfile's own float reading divides by 2^(bits - 1) instead.
constexpr float fromLeftJustified = 1.0f / static_cast<float>(0x7fffffff);

bool holdsIntegers(int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        return true;
    default:
        return false;
    }
}

class FileInput final : public InputSignal
{
public:
    FileInput(SoundFileHandle file, const SF_INFO& info)
        : handle(std::move(file)), rate(info.samplerate), channels(info.channels), length(info.frames),
          integers(holdsIntegers(info.format))
    {
    }

    double sampleRate() const override { return rate; }
    int numChannels() const override { return channels; }
    juce::int64 lengthInSamples() const override { return length; }

    bool read(juce::AudioBuffer<float>& dest, int numSamples, juce::int64 startSample) override
    {
        if (numSamples < 0 || startSample < 0 || startSample + numSamples > length ||
            dest.getNumChannels() < channels)
            return false;
        if (startSample != position && sf_seek(handle.get(), startSample, SEEK_SET) != startSample)
            return false;
        position = -1; // unknown until the read succeeds

        const auto count = static_cast<size_t>(numSamples) * static_cast<size_t>(channels);
        const auto got = integers ? readIntegers(count, numSamples) : readFloats(count, numSamples);
        if (got != numSamples)
            return false;

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* out = dest.getWritePointer(channel);
            for (int i = 0; i < numSamples; ++i)
                out[i] = interleaved[static_cast<size_t>(i * channels + channel)];
        }
        position = startSample + numSamples;
        return true;
    }

private:
    sf_count_t readIntegers(size_t count, int numFrames)
    {
        integerBuffer.resize(count);
        interleaved.resize(count);
        const auto got = sf_readf_int(handle.get(), integerBuffer.data(), numFrames);
        for (size_t i = 0; i < count; ++i)
            interleaved[i] = static_cast<float>(integerBuffer[i]) * fromLeftJustified;
        return got;
    }

    sf_count_t readFloats(size_t count, int numFrames)
    {
        interleaved.resize(count);
        return sf_readf_float(handle.get(), interleaved.data(), numFrames);
    }

    SoundFileHandle handle;
    double rate;
    int channels;
    juce::int64 length;
    bool integers;
    juce::int64 position = 0;
    std::vector<int> integerBuffer;
    std::vector<float> interleaved;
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

    SF_INFO info{};
    auto opened = openSoundFile(file.getFullPathName().toStdString(), SFM_READ, info);
    if (opened.handle == nullptr)
    {
        if (opened.errorCode == SF_ERR_UNRECOGNISED_FORMAT)
            return Error{
                "cannot read '" + path +
                "' as audio (expected WAV, AIFF, FLAC, Ogg Vorbis or another type libsndfile reads)"};
        return Error{"cannot read '" + path + "': " + opened.reason};
    }

    if (info.channels < 1)
        return Error{"input '" + path + "' has no channels"};
    if (info.channels > 2)
        return Error{"input '" + path + "' has " + std::to_string(info.channels) +
                     " channels; only mono and stereo are supported"};
    if (info.samplerate <= 0)
        return Error{"input '" + path + "' has no valid sample rate"};
    if (info.frames < 0 || info.frames == SF_COUNT_MAX)
        return Error{"input '" + path + "' has no valid length"};

    return std::unique_ptr<InputSignal>(std::make_unique<FileInput>(std::move(opened.handle), info));
}

std::unique_ptr<InputSignal> makeBufferInput(juce::AudioBuffer<float> samples, double sampleRate)
{
    return std::make_unique<BufferInput>(std::move(samples), sampleRate);
}

} // namespace wrenlow::render
