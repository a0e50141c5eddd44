#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Loads the built Wrenlow binaries the way a host does (through JUCE's own
// VST3 and LV2 hosting, not the plug-in's classes) and offers the few things
// the hosting tests share: rendering a buffer in blocks, WAV files and the
// command-line renderer.
namespace hosting
{

enum class Format
{
    vst3,
    lv2
};

const char* formatName(Format format);
void PrintTo(Format format, std::ostream* out);

juce::File builtPluginFile(Format format);
juce::File renderTool(); // does not exist when the renderer was not built

// Shared by every test; created after JUCE is initialised, destroyed before it
// shuts down.
juce::AudioPluginFormatManager& formatManager();
void releaseFormatManager();

juce::PluginDescription describe(Format format);

// Fails the calling test and returns nullptr when the plug-in does not load.
std::unique_ptr<juce::AudioPluginInstance> load(Format format, double sampleRate = 48000.0,
                                                int blockSize = 512);

// One of the plug-in's own nine parameters, by its ID: the VST3 by its place in
// the host order, the LV2 by its patch property URI.
juce::AudioProcessorParameter* pluginParameter(juce::AudioProcessor& processor, Format format,
                                               const juce::String& id);

// Sets a parameter by plain value, normalised the way the plug-in's own range
// does it, so that host and renderer hand the processor identical values.
void setPlain(juce::AudioProcessorParameter& parameter, const juce::String& id, float plainValue);

struct Setting
{
    juce::String id;
    float value;
};

// Prepares the instance, calls afterPrepare (where a host would set its
// parameters) and runs the whole buffer through it in place, in blocks of
// blockSize (the last one shorter).
void processInBlocks(juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& audio, double sampleRate,
                     int blockSize, const std::function<void()>& afterPrepare = {});

bool allFinite(const juce::AudioBuffer<float>& audio);

// Empty when equal, else where and by how much they differ.
std::string describeDifference(const juce::AudioBuffer<float>& expected,
                               const juce::AudioBuffer<float>& actual);

juce::AudioBuffer<float> testSignal(int numChannels, int numSamples, double sampleRate);

void writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);
juce::AudioBuffer<float> readWav(const juce::File& file);

// Runs a command line to completion; returns its exit code and fills output.
int runProcess(const juce::StringArray& args, juce::String& output, int timeoutMs = 120000);

} // namespace hosting
