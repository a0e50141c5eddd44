#pragma once

#include "Expected.h"
#include "OutputFormat.h"
#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace wrenlow::render
{

// One file to render: its input (none for the demo) and where the result goes.
struct RenderJob
{
    std::string inputPath; // empty for the demo
    std::string outputPath;
    OutputFormat format;
};

// The job a single-file command line (IN OUT, or --demo OUT) describes.
RenderJob singleJob(const RenderOptions& options);

struct RenderSummary
{
    juce::int64 numSamples = 0; // per channel, tail included
    juce::int64 tailSamples = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 clippedSamples = 0; // beyond full scale in an integer output
};

// Called after each block with the fraction done, 0..1.
using ProgressCallback = std::function<void(double)>;

using ProcessorPointer = std::unique_ptr<juce::AudioProcessor>;

// Makes the processor for an input and disposes of it afterwards. Its
// parameter tree and preset library belong to JUCE's message thread, so a
// batch, which renders on other threads, passes functions that do both there.
struct ProcessorSource
{
    std::function<cli::Expected<ProcessorPointer>(int numChannels, double sampleRate)> make;
    std::function<void(ProcessorPointer)> dispose;
};

// The plug-in's processor for the options, prepared to play, with the preset
// and the settings applied. Call it on the message thread.
cli::Expected<ProcessorPointer> makeProcessor(const RenderOptions& options, int numChannels,
                                              double sampleRate);

// Makes and disposes of processors on the calling thread.
ProcessorSource processorsOnThisThread(const RenderOptions& options);

// Runs the plug-in's processor over the job's input with the options'
// settings and writes its output. On any failure the output path is left as
// it was.
cli::Expected<RenderSummary> render(const RenderOptions& options, const RenderJob& job,
                                    const ProcessorSource& processors, const ProgressCallback& progress = {});

// The single-file form on the calling thread.
cli::Expected<RenderSummary> render(const RenderOptions& options, const ProgressCallback& progress = {});

} // namespace wrenlow::render
