/*
 * Gives the renderer one way to read samples, whether they come from a sound file or from a buffer
 * in memory. openInputFile() rejects what cannot be rendered before it builds a reader, so the
 * file reader can rely on one or two channels, a positive rate and a known length. Both readers
 * check the requested range and return false instead of reading outside it.
 */
#include "InputSignal.h"

#include "SoundFile.h"

#include <vector>

namespace wrenlow::render
{

namespace
{
class FileInput final : public InputSignal
{
public:
    FileInput(SoundFileHandle file, const SF_INFO& info)
        : handle(std::move(file)), rate(info.samplerate), channels(info.channels), length(info.frames)
    {
    }

    double sampleRate() const override { return rate; }
    int numChannels() const override { return channels; }
    juce::int64 lengthInSamples() const override { return length; }

    bool read(juce::AudioBuffer<float>& dest, int numSamples, juce::int64 startSample) override
    {
        // A request past the end is refused whole, not shortened: with 1000 frames, 512 from frame
        // 512 fails while 488 succeeds. Channels of dest beyond the file's own are left untouched.
        if (numSamples < 0 || startSample < 0 || startSample + numSamples > length ||
            dest.getNumChannels() < channels)
            return false;
        // Reads that follow on from each other skip the seek.
        if (startSample != position && sf_seek(handle.get(), startSample, SEEK_SET) != startSample)
            return false;
        // No valid start equals -1, so after a failed read the next call has to seek.
        position = -1; // unknown until the read succeeds

        // Integer samples come scaled by 2^-(bits - 1): the very floats JUCE's
        // readers made (times 1 / (2^31 - 1), which is 2^-31 as a float), so a
        // PCM file renders to the same bits as before, and as in the LV2 host.
        interleaved.resize(static_cast<size_t>(numSamples) * static_cast<size_t>(channels));
        if (sf_readf_float(handle.get(), interleaved.data(), numSamples) != numSamples)
            return false;

        for (int channel = 0; channel < channels; ++channel)
        {
            auto* out = dest.getWritePointer(channel);
            // Frames are interleaved: in a stereo file, frame 3 of channel 1 is at index 7.
            for (int i = 0; i < numSamples; ++i)
                out[i] = interleaved[static_cast<size_t>(i * channels + channel)];
        }
        position = startSample + numSamples;
        return true;
    }

private:
    SoundFileHandle handle;
    double rate;
    int channels;
    juce::int64 length;
    // Starts at 0, where a newly opened file stands, so a first read from the beginning needs no
    // seek.
    juce::int64 position = 0;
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
        // Goes by the channels of dest, unlike FileInput, which goes by those of the source. The
        // range check above keeps startSample within int for the cast.
        for (int channel = 0; channel < dest.getNumChannels(); ++channel)
            dest.copyFrom(channel, 0, samples, channel, static_cast<int>(startSample), numSamples);
        return true;
    }

private:
    juce::AudioBuffer<float> samples;
    double rate;
};
} // namespace

cli::Expected<std::unique_ptr<InputSignal>> openInputFile(const std::string& path)
{
    // juce::File wants absolute paths, so a relative one is taken from the working directory; an
    // absolute one comes through as it is.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    // Tested first, because existsAsFile() is false for a folder too and would report it as
    // missing.
    if (file.isDirectory())
        return cli::Error{"input '" + path + "' is a folder"};
    if (!file.existsAsFile())
        return cli::Error{"input '" + path + "' does not exist"};

    // Zeroed because libsndfile expects format to be 0 when it is to detect the type itself.
    SF_INFO info{};
    auto opened = openSoundFile(file.getFullPathName().toStdString(), SFM_READ, info);
    if (opened.handle == nullptr)
    {
        if (opened.errorCode == SF_ERR_UNRECOGNISED_FORMAT)
            return cli::Error{
                "cannot read '" + path +
                "' as audio (expected WAV, AIFF, FLAC, Ogg Vorbis or another type libsndfile reads)"};
        return cli::Error{"cannot read '" + path + "': " + opened.reason};
    }

    if (info.channels < 1)
        return cli::Error{"input '" + path + "' has no channels"};
    if (info.channels > 2)
        return cli::Error{"input '" + path + "' has " + std::to_string(info.channels) +
                          " channels; only mono and stereo are supported"};
    if (info.samplerate <= 0)
        return cli::Error{"input '" + path + "' has no valid sample rate"};
    // libsndfile gives SF_COUNT_MAX when it cannot tell the length, which would make the range
    // check in read() meaningless. A length of 0 is accepted.
    if (info.frames < 0 || info.frames == SF_COUNT_MAX)
        return cli::Error{"input '" + path + "' has no valid length"};

    return std::unique_ptr<InputSignal>(std::make_unique<FileInput>(std::move(opened.handle), info));
}

std::unique_ptr<InputSignal> makeBufferInput(juce::AudioBuffer<float> samples, double sampleRate)
{
    return std::make_unique<BufferInput>(std::move(samples), sampleRate);
}

} // namespace wrenlow::render
