#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace wrenlow::engine
{

struct OutputLevel
{
    float left = 0.0f;
    float right = 0.0f;
    int numChannels = 2;
};

// The level the panel's meter shows: each block's RMS per channel, smoothed
// over a short ramp so that the meter does not flicker.
class OutputMeter
{
public:
    static constexpr double rampSeconds = 0.01;

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;

    // Measures the first one or two channels. Real-time safe.
    OutputLevel measure(const juce::dsp::AudioBlock<const float>& block) noexcept;

private:
    using Smoother = juce::LinearSmoothedValue<float>;

    static float smoothedLevel(Smoother& smoother, double sumOfSquares, int numSamples) noexcept;

    Smoother left;
    Smoother right;
    int rampLength = 0;
};

} // namespace wrenlow::engine
