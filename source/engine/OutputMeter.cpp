/*
 * Turns a block of audio into one level per channel. The squared samples are summed, the RMS of
 * the sum becomes the target of a linear ramp, and the ramp's value at the end of the block is the
 * reading. The smoothers carry on from block to block, so prepare must first give them a length.
 */
#include "engine/OutputMeter.h"

#include <cmath>

namespace wrenlow::engine
{

void OutputMeter::prepare(double sampleRate) noexcept
{
    // 10 ms in whole samples: 480 at 48 kHz.
    rampLength = static_cast<int>(std::floor(rampSeconds * sampleRate));
    reset();
}

void OutputMeter::reset() noexcept
{
    left.reset(rampLength);
    right.reset(rampLength);
}

float OutputMeter::smoothedLevel(Smoother& smoother, double sumOfSquares, int numSamples) noexcept
{
    smoother.setTargetValue(static_cast<float>(std::sqrt(sumOfSquares / numSamples)));
    // Moves the ramp on by the whole block. With a ramp of 480 samples, a block of 256 covers just
    // over half the way to a new RMS, and one of 480 or more reaches it.
    return smoother.skip(numSamples);
}

OutputLevel OutputMeter::measure(const juce::dsp::AudioBlock<const float>& block) noexcept
{
    const auto numSamples = static_cast<int>(block.getNumSamples());
    const auto* l = block.getChannelPointer(0);
    const auto* r = block.getNumChannels() > 1 ? block.getChannelPointer(1) : nullptr;

    // Both channels' sums in one pass: two independent chains of additions
    // (each in sample order) instead of one channel waiting for the other.
    double sumLeft = 0.0;
    double sumRight = 0.0;
    if (r != nullptr)
    {
        for (int j = 0; j < numSamples; ++j)
        {
            sumLeft += static_cast<double>(l[j]) * static_cast<double>(l[j]);
            sumRight += static_cast<double>(r[j]) * static_cast<double>(r[j]);
        }
    }
    else
    {
        for (int j = 0; j < numSamples; ++j)
            sumLeft += static_cast<double>(l[j]) * static_cast<double>(l[j]);
    }

    OutputLevel level;
    level.left = smoothedLevel(left, sumLeft, numSamples);
    if (r != nullptr)
    {
        level.right = smoothedLevel(right, sumRight, numSamples);
        level.numChannels = 2;
    }
    else
    {
        level.right = 0.0f;
        level.numChannels = 1;
    }
    return level;
}

} // namespace wrenlow::engine
