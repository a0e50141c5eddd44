#pragma once

#include "Expected.h"
#include "RenderOptions.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace wrenlow::render
{

struct RenderSummary
{
    juce::int64 numSamples = 0; // per channel, tail included
    juce::int64 tailSamples = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
};

// Called after each block with the fraction done, 0..1.
using ProgressCallback = std::function<void(double)>;

// Runs the plug-in's processor over the input named by the options (or the
// demo) and writes the output file. On any failure the output path is left
// as it was.
Expected<RenderSummary> render(const RenderOptions& options, const ProgressCallback& progress = {});

} // namespace wrenlow::render
