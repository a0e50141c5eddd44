/*
 * Finds the built plug-in bundles, loads them through JUCE's own hosting classes and gives the
 * tests what they need to feed and compare audio. A load runs from the bundle path through a
 * cached description to an instance, and every step uses the one format manager held here. That
 * manager appears on first use and has to be released while JUCE is still running. Problems on the
 * way are reported as test failures, with an empty or null result for the caller to check. The
 * audio helpers build a repeatable signal, push it through an instance block by block, store it as
 * WAV and describe how two buffers differ.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

namespace hosting
{

namespace
{
// Left to static destruction, this would outlive JUCE's shutdown, which is why main calls
// releaseFormatManager() inside the scope of its JUCE initialiser.
std::unique_ptr<juce::AudioPluginFormatManager> manager;

// The build passes the artefact paths; the environment may override them to
// test an installed copy.
juce::File pathFrom(const char* environmentVariable, const char* builtPath)
{
    // A variable that is set but empty counts as unset, so the built path is used.
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable(environmentVariable, {});
    return juce::File(fromEnvironment.isNotEmpty() ? fromEnvironment : juce::String(builtPath));
}
} // namespace

// These strings are also lookup keys: describe() compares them with the names JUCE gives its
// formats, so changing one breaks loading as well as the messages.
const char* formatName(Format format)
{
    return format == Format::vst3 ? "VST3" : "LV2";
}

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Format.
void PrintTo(Format format, std::ostream* out)
{
    *out << formatName(format);
}

juce::File builtPluginFile(Format format)
{
    return format == Format::vst3 ? pathFrom("WRENLOW_VST3", WRENLOW_VST3_PATH)
                                  : pathFrom("WRENLOW_LV2", WRENLOW_LV2_PATH);
}

juce::File renderTool()
{
    return pathFrom("WRENLOW_RENDER", WRENLOW_RENDER_PATH);
}

juce::AudioPluginFormatManager& formatManager()
{
    if (manager == nullptr)
    {
        manager = std::make_unique<juce::AudioPluginFormatManager>();
        // The manager takes ownership of each format passed to addFormat.
        manager->addFormat(new juce::VST3PluginFormat());
        manager->addFormat(new juce::LV2PluginFormat());
    }
    return *manager;
}

void releaseFormatManager()
{
    manager.reset();
}

// Only a successful lookup is cached. A failure returns an empty description, which load()
// recognises by its empty fileOrIdentifier, and the next call tries again. Once cached, a changed
// path variable has no effect on this format.
juce::PluginDescription describe(Format format)
{
    // Looked up once per format: scanning the LV2 bundle again makes lilv
    // reload the plug-in and complain.
    static std::map<Format, juce::PluginDescription> cache;
    if (const auto it = cache.find(format); it != cache.end())
        return it->second;

    auto& formats = formatManager();
    for (auto* pluginFormat : formats.getFormats())
    {
        if (pluginFormat->getName() != formatName(format))
            continue;

        // Both formats take the bundle path: VST3 reads the bundle's module, and
        // JUCE's LV2 host loads an absolute path as a bundle into its world
        // before looking the plug-in up, so no search path is needed.
        juce::OwnedArray<juce::PluginDescription> found;
        pluginFormat->findAllTypesForFile(found, builtPluginFile(format).getFullPathName());
        // Exactly one plug-in is accepted, so an empty bundle and an ambiguous one both fail. The
        // description is copied because found deletes its objects on return.
        if (found.size() == 1)
            return cache[format] = *found[0];

        ADD_FAILURE() << formatName(format) << ": " << found.size() << " plug-ins in "
                      << builtPluginFile(format).getFullPathName();
        return {};
    }
    ADD_FAILURE() << "no " << formatName(format) << " host format";
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> load(Format format, double sampleRate, int blockSize)
{
    const auto description = describe(format);
    // No failure is added here, since describe() has already reported one.
    if (description.fileOrIdentifier.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formatManager().createPluginInstance(description, sampleRate, blockSize, error);
    if (instance == nullptr)
        ADD_FAILURE() << formatName(format) << " did not load: " << error;
    return instance;
}

juce::AudioProcessorParameter* pluginParameter(juce::AudioProcessor& processor, Format format,
                                               const juce::String& id)
{
    static const juce::StringArray hostOrder{"time", "sync", "division", "feedback", "spread",
                                             "mod",  "wet",  "dry",      "bypass"};
    const auto& parameters = processor.getParameters();

    if (format == Format::vst3)
    {
        // An unknown id gives -1, which the range check rejects, so it ends in the failure below
        // like an index past the last parameter. For example, "feedback" gives index 3.
        const auto index = hostOrder.indexOf(id);
        if (juce::isPositiveAndBelow(index, parameters.size()))
            return parameters[index];
    }
    else
    {
        // JUCE's LV2 host names a control port's parameter by its symbol.
        const auto wanted = "sym:" + id;
        for (auto* parameter : parameters)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter))
                if (hosted->getParameterID() == wanted)
                    return parameter;
    }
    ADD_FAILURE() << formatName(format) << " has no parameter " << id;
    return nullptr;
}

// An id not named here gets the 0 to 100 range. A time of 375.5 becomes (375.5 - 1) / 1999, about
// 0.1873, and division 9 becomes 9 / 11, about 0.818.
void setPlain(juce::AudioProcessorParameter& parameter, const juce::String& id, float plainValue)
{
    // The plug-in's ranges: every continuous one has a 0.1 step.
    const auto range = id == "time"       ? juce::NormalisableRange<float>(1.0f, 2000.0f, 0.1f)
                       : id == "division" ? juce::NormalisableRange<float>(0.0f, 11.0f, 1.0f)
                       : (id == "sync" || id == "bypass")
                           ? juce::NormalisableRange<float>(0.0f, 1.0f, 1.0f)
                           : juce::NormalisableRange<float>(0.0f, 100.0f, 0.1f);
    parameter.setValue(range.convertTo0to1(plainValue));
}

void processInBlocks(juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, double sampleRate,
                     int blockSize, const std::function<void()>& afterPrepare)
{
    instance.prepareToPlay(sampleRate, blockSize);
    // An empty std::function would throw if called, and the default argument is empty.
    if (afterPrepare)
        afterPrepare();
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        // With 1200 samples and a blockSize of 512 the blocks hold 512, 512 and 176 samples. A
        // blockSize of zero would never advance the loop.
        const auto length = juce::jmin(blockSize, audio.getNumSamples() - start);
        // This buffer refers to the caller's samples from start on and copies nothing, which is
        // how the output replaces the input in audio.
        juce::AudioBuffer<float> block(audio.getArrayOfWritePointers(), audio.getNumChannels(), start,
                                       length);
        instance.processBlock(block, midi);
        // Events the plug-in may have left in the buffer must not become input to the next block.
        midi.clear();
    }
    instance.releaseResources();
}

bool allFinite(const juce::AudioBuffer<float>& audio)
{
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (!std::isfinite(audio.getSample(channel, i)))
                return false;
    return true;
}

std::string describeDifference(const juce::AudioBuffer<float>& expected,
                               const juce::AudioBuffer<float>& actual)
{
    std::ostringstream out;
    if (expected.getNumChannels() != actual.getNumChannels() ||
        expected.getNumSamples() != actual.getNumSamples())
    {
        out << "shape " << actual.getNumChannels() << "x" << actual.getNumSamples() << ", expected "
            << expected.getNumChannels() << "x" << expected.getNumSamples();
        return out.str();
    }

    int differing = 0;
    int firstChannel = -1, firstSample = -1;
    float largest = 0.0f;
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            const auto a = expected.getSample(channel, i);
            const auto b = actual.getSample(channel, i);
            // Two NaNs count as equal although == says otherwise, and the == test also covers
            // equal infinities, whose difference would be NaN.
            if (a == b || (std::isnan(a) && std::isnan(b)))
                continue;
            if (differing++ == 0)
            {
                firstChannel = channel;
                firstSample = i;
            }
            // A NaN against a number is counted as differing but leaves largest as it was, because
            // std::max keeps its first argument when the comparison is false.
            largest = std::max(largest, std::abs(a - b));
        }

    if (differing == 0)
        return {};
    // Nine significant digits are enough to tell any two different floats apart in the message.
    out.precision(9);
    out << differing << " samples differ, first at channel " << firstChannel << " sample " << firstSample
        << " (" << expected.getSample(firstChannel, firstSample) << " expected, "
        << actual.getSample(firstChannel, firstSample) << " got), largest difference " << largest;
    return out.str();
}

juce::AudioBuffer<float> testSignal(int numChannels, int numSamples, double sampleRate)
{
    // Decaying tone bursts, different per channel, with silence between them so
    // that echoes stand apart from the input, and a little seeded noise so that
    // every sample is distinct.
    juce::AudioBuffer<float> audio(numChannels, numSamples);
    // The fixed seed gives the same signal for the same arguments. The generator runs on from one
    // channel to the next, so their noise differs too.
    juce::Random random(1234);
    // At 48000 Hz a burst lasts 2400 samples and a new one starts every 33600. Its envelope falls
    // from 0.6 to about 0.6 × e^-6, or 0.0015, below the noise peak of 0.005.
    const auto burstLength = static_cast<int>(0.05 * sampleRate);
    const auto period = static_cast<int>(0.7 * sampleRate);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto frequency = 330.0 * (channel + 1);
        for (int i = 0; i < numSamples; ++i)
        {
            const auto inBurst = i % period;
            const auto burst =
                inBurst < burstLength
                    ? 0.6 * std::exp(-6.0 * inBurst / burstLength) *
                          std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate)
                    : 0.0;
            audio.setSample(channel, i, static_cast<float>(burst + 0.01 * (random.nextDouble() - 0.5)));
        }
    }
    return audio;
}

void writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // JUCE's file output stream appends to an existing file, so old contents have to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE(stream, nullptr) << file.getFullPathName();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> out(std::move(stream));
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        out.get(), sampleRate, static_cast<unsigned int>(audio.getNumChannels()), 32, {}, 0));
    ASSERT_NE(writer, nullptr);
    // Released only after the writer is known to exist: if creating it fails, out still deletes
    // the stream.
    out.release(); // the writer owns the stream now
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()));
}

juce::AudioBuffer<float> readWav(const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true argument has it deleted if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return {};
    }
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels),
                                   static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// A result of -1 means the child did not start or was killed after the wait, and output then says
// which.
int runProcess(const juce::StringArray& args, juce::String& output, int timeoutMs)
{
    juce::ChildProcess child;
    if (!child.start(args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        output = "cannot start " + args[0];
        return -1;
    }
    // Read before waiting, since a child that fills its output pipe would block until someone
    // empties it.
    output = child.readAllProcessOutput();
    if (!child.waitForProcessToFinish(timeoutMs))
    {
        child.kill();
        output << "\n(timed out)";
        return -1;
    }
    return static_cast<int>(child.getExitCode());
}

} // namespace hosting
