#include "OutputFile.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace wrenlow::render
{

namespace
{
int sndfileFormat(OutputFormat format)
{
    int type = SF_FORMAT_WAV;
    switch (format.type)
    {
    case FileType::wav:
        break;
    case FileType::aiff:
        type = SF_FORMAT_AIFF; // float makes it AIFF-C, as the standard wants
        break;
    case FileType::flac:
        type = SF_FORMAT_FLAC;
        break;
    }

    switch (format.encoding)
    {
    case SampleEncoding::int16:
        return type | SF_FORMAT_PCM_16;
    case SampleEncoding::int24:
        return type | SF_FORMAT_PCM_24;
    case SampleEncoding::float32:
        break;
    }
    return type | SF_FORMAT_FLOAT;
}

std::string describe(OutputFormat format)
{
    return std::string(encodingName(format.encoding)) + "-bit " + std::string(typeName(format.type));
}

// A hidden name beside the target, made with O_EXCL so that no existing file
// is ever opened, and without JUCE's shared random generator, so that a batch
// can create its files from several threads. Gives the open descriptor, or -1
// with errno set.
int createStagingFile(const std::filesystem::path& target, std::string& stagingPath)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = "." + target.filename().string() + ".wrenlow-" + std::to_string(getpid()) + "-" +
                          std::to_string(counter.fetch_add(1)) + ".tmp";
        stagingPath = (target.parent_path() / name).string();
        const auto descriptor = ::open(stagingPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
}
} // namespace

cli::Expected<std::unique_ptr<OutputFile>> OutputFile::create(const std::string& path, OutputFormat format,
                                                              double sampleRate, int numChannels)
{
    const auto targetFile = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    const auto folder = targetFile.getParentDirectory();

    if (targetFile.isDirectory())
        return cli::Error{"output '" + path + "' is a folder"};
    if (!folder.isDirectory())
        return cli::Error{"cannot write '" + path + "': '" + folder.getFullPathName().toStdString() +
                          (folder.exists() ? "' is not a folder" : "' does not exist")};

    const std::filesystem::path target = targetFile.getFullPathName().toStdString();
    std::string stagingPath;
    const auto descriptor = createStagingFile(target, stagingPath);
    if (descriptor < 0)
        return cli::Error{"cannot write '" + path + "': " + std::strerror(errno)};

    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(sampleRate));
    info.channels = numChannels;
    info.format = sndfileFormat(format);
    auto opened = openSoundFile(descriptor, SFM_WRITE, info); // closes the descriptor when done
    if (opened.handle == nullptr)
    {
        ::unlink(stagingPath.c_str());
        return cli::Error{"cannot write '" + path + "' as " + describe(format) + " at " +
                          std::to_string(info.samplerate) + " Hz with " + std::to_string(numChannels) +
                          " channels: " + opened.reason};
    }

    // A float WAV stays plain: no PEAK chunk, just the format and the samples.
    sf_command(opened.handle.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Integer samples beyond full scale saturate; left alone they would wrap
    // round to the other extreme, a loud click.
    sf_command(opened.handle.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    return std::unique_ptr<OutputFile>(new OutputFile(path, target.string(), std::move(stagingPath),
                                                      std::move(opened.handle), format, numChannels));
}

OutputFile::OutputFile(std::string path, std::string targetPath, std::string stagingPath,
                       SoundFileHandle soundFile, OutputFormat outputFormat, int channels)
    : displayPath(std::move(path)), target(std::move(targetPath)), staging(std::move(stagingPath)),
      file(std::move(soundFile)), format(outputFormat), numChannels(channels)
{
}

// The file is closed before what is left of it is removed.
OutputFile::~OutputFile()
{
    file.reset();
    if (!staging.empty())
        ::unlink(staging.c_str());
}

bool OutputFile::write(const juce::AudioBuffer<float>& buffer, int numSamples)
{
    if (file == nullptr || numSamples < 0 || buffer.getNumChannels() < numChannels)
        return false;

    const auto count = static_cast<size_t>(numSamples) * static_cast<size_t>(numChannels);
    interleaved.resize(count);
    const auto integers = format.encoding != SampleEncoding::float32;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto* in = buffer.getReadPointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            if (integers && (in[i] > 1.0f || in[i] < -1.0f))
                ++clipped;
            interleaved[static_cast<size_t>(i) * static_cast<size_t>(numChannels) +
                        static_cast<size_t>(channel)] = in[i];
        }
    }

    if (sf_writef_float(file.get(), interleaved.data(), numSamples) != numSamples)
        return false;
    framesWritten += numSamples;
    return true;
}

std::optional<std::string> OutputFile::commit()
{
    if (file == nullptr)
        return "cannot write '" + displayPath + "': already finished";

    // Closing writes the final header (and FLAC's last frames); a full disk
    // can show up only here.
    const auto closed = sf_close(file.release());
    if (closed != 0)
        return "cannot write '" + displayPath + "': " + sf_error_number(closed);

    // Read the staged file back: it must hold every frame written, or the
    // disk ran out somewhere libsndfile does not report.
    SF_INFO info{};
    const auto reopened = openSoundFile(staging, SFM_READ, info);
    if (reopened.handle == nullptr || info.frames != framesWritten)
        return "cannot write '" + displayPath + "': the file came out short (disk full?)";

    std::error_code error;
    std::filesystem::rename(staging, target, error);
    if (error)
        return "cannot write '" + displayPath + "': " + error.message();
    staging.clear();
    return std::nullopt;
}

} // namespace wrenlow::render
