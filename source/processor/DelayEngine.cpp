/*
 * Runs the echo in place, one frame at a time: smoothed settings and a shared sine set each line's
 * delay, the input joins the previous feedback sample in the line, and the echo read out goes to
 * both the output and the next feedback sample. Preparation has to come first, since it sizes the
 * lines and ramps and makes the next non-empty block take its targets at once. Later blocks ramp
 * towards theirs, and each block ends by metering the finished output.
 */
#include "processor/DelayEngine.h"

#include <cmath>

namespace wrenlow
{

int DelayEngine::capacityInSamples(double sampleRate) noexcept
{
    // ceil(2.03 × rate), computed as 203 × rate / 100 so that rates such as
    // 48000 give exactly 97440 rather than one more through rounding.
    return static_cast<int>(std::ceil(sampleRate * 203.0 / 100.0));
}

DelayEngine::DelayEngine() = default;

void DelayEngine::prepare(double sampleRate, int maximumBlockSize, int numChannels)
{
    processSpec = {sampleRate, static_cast<juce::uint32>(juce::jmax(1, maximumBlockSize)),
                   static_cast<juce::uint32>(juce::jmax(1, numChannels))};
    samplesPerMs = static_cast<float>(sampleRate) / 1000.0f;

    capacity = capacityInSamples(sampleRate);
    // Each line carries one channel and is addressed as channel 0, so it is prepared as mono
    // whatever the channel count.
    auto monoSpec = processSpec;
    monoSpec.numChannels = 1;
    for (auto* line : {&delayLineLeft, &delayLineRight})
    {
        line->setMaximumDelayInSamples(capacity);
        line->prepare(monoSpec);
        line->reset();
    }

    modLfo.prepare(processSpec);
    modLfo.setFrequency(lfoRateHz, true);
    modLfo.initialise([](float x) { return std::sin(x); }, 128);

    rampLength = static_cast<int>(rampSeconds * sampleRate);
    for (auto* s : {&smoothedTimeMs, &smoothedFeedback, &smoothedSpread, &smoothedMod, &smoothedWet,
                    &smoothedDry, &smoothedSend})
        s->reset(rampLength);
    isFirstBlock = true;

    const auto meterRamp = static_cast<int>(std::floor(meterRampSeconds * sampleRate));
    meterSmootherLeft.reset(meterRamp);
    meterSmootherRight.reset(meterRamp);

    feedbackSampleLeft = 0.0f;
    feedbackSampleRight = 0.0f;
}

void DelayEngine::setTargets(const DelayTargets& t) noexcept
{
    const std::pair<Smoother*, float> pairs[] = {{&smoothedTimeMs, t.timeMs}, {&smoothedFeedback, t.feedback},
                                                 {&smoothedSpread, t.spread}, {&smoothedMod, t.mod},
                                                 {&smoothedWet, t.wet},       {&smoothedDry, t.dry},
                                                 {&smoothedSend, t.send}};

    for (auto [smoother, target] : pairs)
    {
        // After a prepare the values jump to their targets, so playback does not open with a glide
        // from old settings. Later changes take rampLength frames, 960 at 48000 Hz.
        if (isFirstBlock)
            smoother->setCurrentAndTargetValue(target);
        else
            smoother->setTargetValue(target);
    }
    isFirstBlock = false;
}

float DelayEngine::blockLevel(Smoother& smoother, const float* samples, int numSamples) noexcept
{
    double sumOfSquares = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sumOfSquares += static_cast<double>(samples[i]) * static_cast<double>(samples[i]);

    // The block's RMS becomes the target and the smoother advances by the whole block. At 48000 Hz
    // the ramp is 480 samples, so a 512-sample block reaches its RMS and a 240-sample block gets
    // halfway. The division relies on process() having turned empty blocks away.
    smoother.setTargetValue(static_cast<float>(std::sqrt(sumOfSquares / numSamples)));
    return smoother.skip(numSamples);
}

std::optional<OutputLevel> DelayEngine::process(juce::AudioBuffer<float>& buffer,
                                                const DelayTargets& targets) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    // Leaving before setTargets() keeps isFirstBlock set, so an empty block does not use up the
    // jump to the first targets.
    if (numSamples == 0 || numChannels == 0)
        return std::nullopt;

    setTargets(targets);

    auto* left = buffer.getWritePointer(0);
    auto* right = numChannels > 1 ? buffer.getWritePointer(1) : nullptr;
    const auto s = samplesPerMs;

    // Each feedback sample enters its line one sample later, so a recirculation
    // takes the delay plus one sample. A non-finite product is dropped so that a
    // single bad sample cannot circulate for ever.
    const auto runChannel = [](Line& line, float& feedbackSample, float* io, int j, float delay, float send,
                               float gain, float wet, float dry) noexcept
    {
        const auto x = io[j];
        line.pushSample(0, x * send + feedbackSample);
        const auto y = line.popSample(0, delay);
        const auto fb = gain * y;
        feedbackSample = std::isfinite(fb) ? fb : 0.0f;
        io[j] = x * dry + y * wet;
    };

    for (int j = 0; j < numSamples; ++j)
    {
        const auto t = smoothedTimeMs.getNextValue();
        const auto f = smoothedFeedback.getNextValue();
        const auto sp = smoothedSpread.getNextValue();
        const auto md = smoothedMod.getNextValue();
        const auto w = smoothedWet.getNextValue();
        const auto d = smoothedDry.getNextValue();
        const auto gIn = smoothedSend.getNextValue();

        const auto v = modLfo.processSample(0.0f);
        // The ceiling below 1 makes recirculating echoes die away even at full feedback.
        const auto gain = juce::jlimit(0.0f, maxFeedbackGain, f);

        const auto base = t * s;
        // At 48000 Hz, 500 ms is 24000 samples; mod 0.5 with the sine at 1 adds 240. At 1 ms, full
        // mod and the sine at -1, the sum is 48 - 480, which the lower limit raises to 1.
        const auto offset = v * (md * maxModDepthMs) * s;
        const auto delayLeft = juce::jmax(minDelaySamples, base + offset);

        runChannel(delayLineLeft, feedbackSampleLeft, left, j, delayLeft, gIn, gain, w, d);

        if (right != nullptr)
        {
            // A spread of 0.2 adds 144 samples at 48000 Hz.
            const auto delayRight = juce::jmax(minDelaySamples, (sp * maxSpreadMs) * s + base + offset);
            runChannel(delayLineRight, feedbackSampleRight, right, j, delayRight, gIn, gain, w, d);
        }
    }

    OutputLevel level;
    level.left = blockLevel(meterSmootherLeft, left, numSamples);
    if (right != nullptr)
    {
        level.right = blockLevel(meterSmootherRight, right, numSamples);
        level.numChannels = 2;
    }
    else
    {
        level.right = 0.0f;
        level.numChannels = 1;
    }
    return level;
}

} // namespace wrenlow
