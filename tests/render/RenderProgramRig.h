#pragma once

// Shared by the end-to-end tests of the built wrenlow-render program: a
// temporary folder, ways to run the program, and audio files in and out.

#include <juce_audio_formats/juce_audio_formats.h>

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <type_traits>
#include <vector>

extern char** environ;

namespace wrenlow::render::test
{

inline const juce::File program{WRENLOW_RENDER_PROGRAM};

// A fresh folder per test, removed with everything in it afterwards.
struct TempFolder : wrenlow::test::TemporaryFolder
{
    TempFolder() : TemporaryFolder("wrenlow-render-test") {}
};

struct RunResult
{
    int exitCode = -1;
    juce::String errorOutput;
};

// `asUser` runs the program through setpriv as another user: the only way a
// root test run can meet a folder it may not write.
inline RunResult runRender(const juce::StringArray& args, const juce::StringArray& asUser = {})
{
    juce::StringArray command(asUser);
    command.add(program.getFullPathName());
    command.addArray(args);

    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdErr))
        return {};

    RunResult result;
    result.errorOutput = process.readAllProcessOutput();
    process.waitForProcessToFinish(120000);
    result.exitCode = static_cast<int>(process.getExitCode());
    return result;
}

enum class FileKind
{
    wav16,
    wav24,
    wavFloat,
    aiff24
};

inline void writeAudio(const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
                       FileKind kind = FileKind::wavFloat)
{
    std::unique_ptr<juce::AudioFormat> format;
    if (kind == FileKind::aiff24)
        format = std::make_unique<juce::AiffAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();
    const auto bits = kind == FileKind::wav16 ? 16 : kind == FileKind::wavFloat ? 32 : 24;

    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    ASSERT_TRUE(stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        stream.get(), sampleRate, static_cast<unsigned int>(samples.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(samples, 0, samples.getNumSamples()));
}

struct AudioFile
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    unsigned int bitsPerSample = 0;
    bool isFloat = false;
};

inline std::optional<AudioFile> readAudio(const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return std::nullopt;

    AudioFile audio;
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = reader->bitsPerSample;
    audio.isFloat = reader->usesFloatingPointData;
    audio.samples.setSize(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    return audio;
}

inline juce::AudioBuffer<float> impulse(int numChannels, int length, int at)
{
    juce::AudioBuffer<float> buffer(numChannels, length);
    buffer.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        buffer.setSample(channel, at, 1.0f);
    return buffer;
}

inline juce::AudioBuffer<float> noise(int numChannels, int length)
{
    juce::Random random(1234);
    juce::AudioBuffer<float> buffer(numChannels, length);
    for (int channel = 0; channel < numChannels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample(channel, i, random.nextFloat() - 0.5f);
    return buffer;
}

inline int loudestSample(const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* data = buffer.getReadPointer(channel);
    const auto* end = data + buffer.getNumSamples();
    return static_cast<int>(
        std::max_element(data, end, [](float a, float b) { return std::abs(a) < std::abs(b); }) - data);
}

// Files of any type libsndfile knows, for the formats JUCE's readers and
// writers in Debian's JUCE do not cover.
struct SoundFile
{
    SF_INFO info{};
    std::vector<float> samples; // interleaved
    std::vector<int> integers;  // interleaved, left-justified; filled by readSoundFileIntegers
};

// Writes interleaved samples: floats, which integer types take as libsndfile
// scales them, or left-justified 32-bit integers, so that every sample of a
// PCM file is exactly the one given.
template <typename Sample>
void writeSoundFile(const juce::File& file, int format, int numChannels, double sampleRate,
                    const std::vector<Sample>& interleaved)
{
    static_assert(std::is_same_v<Sample, float> || std::is_same_v<Sample, int>);
    SF_INFO info{};
    info.samplerate = static_cast<int>(sampleRate);
    info.channels = numChannels;
    info.format = format;
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE(handle, nullptr) << sf_strerror(nullptr);
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(numChannels));
    if constexpr (std::is_same_v<Sample, float>)
        EXPECT_EQ(sf_writef_float(handle, interleaved.data(), frames), frames);
    else
        EXPECT_EQ(sf_writef_int(handle, interleaved.data(), frames), frames);
    sf_close(handle);
}

inline std::optional<SoundFile> readSoundFile(const juce::File& file, bool asIntegers = false)
{
    SoundFile sound;
    SNDFILE* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_READ, &sound.info);
    if (handle == nullptr)
        return std::nullopt;
    const auto count = static_cast<size_t>(sound.info.frames) * static_cast<size_t>(sound.info.channels);
    sf_count_t got = 0;
    if (asIntegers)
    {
        sound.integers.resize(count);
        got = sf_readf_int(handle, sound.integers.data(), sound.info.frames);
    }
    else
    {
        sound.samples.resize(count);
        got = sf_readf_float(handle, sound.samples.data(), sound.info.frames);
    }
    sf_close(handle);
    if (got != sound.info.frames)
        return std::nullopt;
    return sound;
}

// Every file under a folder with its bytes: equal snapshots mean nothing was
// created, removed or changed.
inline std::map<juce::String, juce::MemoryBlock> snapshot(const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& entry :
         juce::RangedDirectoryIterator(folder, true, "*", juce::File::findFilesAndDirectories))
    {
        juce::MemoryBlock bytes;
        if (!entry.isDirectory())
            entry.getFile().loadFileAsData(bytes);
        files[entry.getFile().getRelativePathFrom(folder)] = bytes;
    }
    return files;
}

inline std::vector<juce::String> names(const std::map<juce::String, juce::MemoryBlock>& files)
{
    std::vector<juce::String> result;
    for (const auto& entry : files)
        result.push_back(entry.first);
    return result;
}

inline juce::String listing(const juce::File& folder)
{
    juce::StringArray list;
    for (const auto& name : names(snapshot(folder)))
        list.add(name);
    return list.joinIntoString(", ");
}

inline juce::StringArray withFiles(juce::StringArray args, const juce::File& in, const juce::File& out)
{
    args.add(in.getFullPathName());
    args.add(out.getFullPathName());
    return args;
}

// A run whose standard output and error are kept apart, optionally with a
// HOME and a working folder of its own (through env, as ChildProcess cannot
// set either).
struct SeparatedRun
{
    int exitCode = -1;
    juce::String output;
    juce::String errorOutput;
};

struct RunPlace
{
    juce::File home;             // the inherited HOME when empty
    juce::File workingDirectory; // the test's when empty
};

inline SeparatedRun runRenderSeparated(const juce::StringArray& args, const RunPlace& place = {})
{
    juce::StringArray command{"/usr/bin/env"};
    if (place.workingDirectory != juce::File())
        command.addArray({"-C", place.workingDirectory.getFullPathName()});
    if (place.home != juce::File())
        command.add("HOME=" + place.home.getFullPathName());
    command.add(program.getFullPathName());
    command.addArray(args);

    // Files rather than pipes: nothing to drain while the child runs.
    TempFolder capture;
    const auto outPath = (capture / "stdout").getFullPathName();
    const auto errPath = (capture / "stderr").getFullPathName();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.toRawUTF8(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> storage;
    for (const auto& part : command)
        storage.push_back(part.toStdString());
    std::vector<char*> argv;
    for (auto& part : storage)
        argv.push_back(part.data());
    argv.push_back(nullptr);

    SeparatedRun result;
    pid_t child = 0;
    const auto started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return result;

    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.output = (capture / "stdout").loadFileAsString();
    result.errorOutput = (capture / "stderr").loadFileAsString();
    return result;
}

} // namespace wrenlow::render::test
