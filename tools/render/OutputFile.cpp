#include "OutputFile.h"

#include <filesystem>
#include <system_error>

namespace wrenlow::render
{

namespace
{
constexpr int bitsPerSample = 32; // JUCE's WAV writer stores 32 bits as float
}

Expected<std::unique_ptr<OutputFile>> OutputFile::create(const std::string& path, double sampleRate,
                                                         int numChannels)
{
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    const auto folder = target.getParentDirectory();

    if (target.isDirectory())
        return Error{"output '" + path + "' is a folder"};
    if (!folder.isDirectory())
        return Error{"cannot write '" + path + "': '" + folder.getFullPathName().toStdString() +
                     (folder.exists() ? "' is not a folder" : "' does not exist")};

    auto staging = std::make_unique<juce::TemporaryFile>(target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream>(staging->getFile());
    if (stream->failedToOpen())
        return Error{"cannot write '" + path + "': " + stream->getStatus().getErrorMessage().toStdString()};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(numChannels), bitsPerSample, {}, 0));
    if (writer == nullptr)
        return Error{"cannot write a WAV file at " + std::to_string(sampleRate) + " Hz with " +
                     std::to_string(numChannels) + " channels"};
    stream.release(); // the writer owns it now

    return std::unique_ptr<OutputFile>(
        new OutputFile(path, target, std::move(staging), std::move(writer), numChannels));
}

OutputFile::OutputFile(std::string path, juce::File targetFile,
                       std::unique_ptr<juce::TemporaryFile> stagingFile,
                       std::unique_ptr<juce::AudioFormatWriter> wavWriter, int channels)
    : displayPath(std::move(path)), target(std::move(targetFile)), staging(std::move(stagingFile)),
      writer(std::move(wavWriter)), numChannels(channels)
{
}

// The writer closes its stream before the staging file deletes what is left.
OutputFile::~OutputFile()
{
    writer.reset();
    staging.reset();
}

bool OutputFile::write(const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (writer == nullptr || !writer->writeFromAudioSampleBuffer(buffer, 0, numSamples))
        return false;
    bytesOfSamples += static_cast<juce::int64>(numSamples) * numChannels * (bitsPerSample / 8);
    return true;
}

std::optional<std::string> OutputFile::commit()
{
    if (writer == nullptr)
        return "cannot write '" + displayPath + "': already finished";

    const auto flushed = writer->flush();
    writer.reset(); // writes the final header and closes the file

    // The last buffered bytes are written on close, where JUCE reports no
    // error, so a short file is how a full disk shows up here.
    const auto staged = staging->getFile();
    if (!flushed || staged.getSize() < bytesOfSamples)
        return "cannot write '" + displayPath + "': the file came out short (disk full?)";

    std::error_code error;
    std::filesystem::rename(staged.getFullPathName().toStdString(), target.getFullPathName().toStdString(),
                            error);
    if (error)
        return "cannot write '" + displayPath + "': " + error.message();
    return std::nullopt;
}

} // namespace wrenlow::render
