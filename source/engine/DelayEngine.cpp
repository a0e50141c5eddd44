#include "engine/DelayEngine.h"

#include <algorithm>
#include <cmath>

namespace wrenlow::engine
{

int DelayEngine::capacityInSamples(double sampleRate) noexcept
{
    // ceil(rate × 2030 / 1000) in whole milliseconds, so that rates such as
    // 48000 give exactly 97440 rather than one more through rounding.
    return static_cast<int>(std::ceil(sampleRate * lineCapacityMs / 1000.0));
}

DelayEngine::DelayEngine() = default;

void DelayEngine::prepare(const juce::dsp::ProcessSpec& setup)
{
    processSpec = {setup.sampleRate, juce::jmax(juce::uint32{1}, setup.maximumBlockSize),
                   juce::jmax(juce::uint32{1}, setup.numChannels)};
    samplesPerMs = static_cast<float>(setup.sampleRate) / 1000.0f;

    capacity = capacityInSamples(setup.sampleRate);
    auto monoSpec = processSpec;
    monoSpec.numChannels = 1;
    for (auto* line : {&delayLineLeft, &delayLineRight})
    {
        line->setMaximumDelayInSamples(capacity);
        line->prepare(monoSpec);
    }

    modLfo.prepare(processSpec);
    modLfo.setFrequency(lfoRateHz, true);
    modLfo.initialise([](float x) { return std::sin(x); }, 128);

    rampLength = static_cast<int>(rampSeconds * setup.sampleRate);
    reset();
}

void DelayEngine::reset() noexcept
{
    delayLineLeft.reset();
    delayLineRight.reset();
    modLfo.reset();

    for (auto* s : {&smoothedTimeMs, &smoothedFeedback, &smoothedSpread, &smoothedMod, &smoothedWet,
                    &smoothedDry, &smoothedSend})
        s->reset(rampLength);
    isFirstBlock = true;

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
        if (isFirstBlock)
            smoother->setCurrentAndTargetValue(target);
        else
            smoother->setTargetValue(target);
    }
    isFirstBlock = false;
}

bool DelayEngine::anyRampRunning() const noexcept
{
    for (const auto* smoother : {&smoothedTimeMs, &smoothedFeedback, &smoothedSpread, &smoothedMod,
                                 &smoothedWet, &smoothedDry, &smoothedSend})
        if (smoother->isSmoothing())
            return true;
    return false;
}

// Each feedback sample enters its line one sample later, so a recirculation
// takes the delay plus one sample. A non-finite product is dropped so that a
// single bad sample cannot circulate for ever.
void DelayEngine::runChannel(Line& line, float& feedbackSample, float* io, int j, float delay,
                             const Mix& mix) noexcept
{
    const auto x = io[j];
    line.pushSample(0, x * mix.send + feedbackSample);
    const auto y = line.popSample(0, delay);
    const auto fb = mix.gain * y;
    feedbackSample = std::isfinite(fb) ? fb : 0.0f;
    io[j] = x * mix.dry + y * mix.wet;
}

void DelayEngine::runRamping(float* left, float* right, int numSamples) noexcept
{
    const auto s = samplesPerMs;
    for (int j = 0; j < numSamples; ++j)
    {
        const auto t = smoothedTimeMs.getNextValue();
        const auto f = smoothedFeedback.getNextValue();
        const auto sp = smoothedSpread.getNextValue();
        const auto md = smoothedMod.getNextValue();
        const Mix mix{juce::jlimit(0.0f, maxFeedbackGain, f), smoothedWet.getNextValue(),
                      smoothedDry.getNextValue(), smoothedSend.getNextValue()};

        const auto v = modLfo.processSample(0.0f);
        const auto base = t * s;
        const auto offset = v * (md * maxModDepthMs) * s;

        runChannel(delayLineLeft, feedbackSampleLeft, left, j, juce::jmax(minDelaySamples, base + offset),
                   mix);
        if (right != nullptr)
            runChannel(delayLineRight, feedbackSampleRight, right, j,
                       juce::jmax(minDelaySamples, (sp * maxSpreadMs) * s + base + offset), mix);
    }
}

// The modulated delays of a few frames are worked out first, then the lines
// are run over them: two short loops whose iterations overlap in the
// processor, where one long chain of dependent steps per frame would not.
void DelayEngine::runModulated(float* left, float* right, int numSamples, const Mix& mix) noexcept
{
    const auto s = samplesPerMs;
    const auto base = smoothedTimeMs.getTargetValue() * s;
    const auto depth = smoothedMod.getTargetValue() * maxModDepthMs;
    const auto spreadAndBase = (smoothedSpread.getTargetValue() * maxSpreadMs) * s + base;

    constexpr int chunk = 64;
    float delaysLeft[chunk];
    float delaysRight[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const auto n = std::min(chunk, numSamples - start);
        for (int k = 0; k < n; ++k)
        {
            const auto offset = modLfo.processSample(0.0f) * depth * s;
            delaysLeft[k] = juce::jmax(minDelaySamples, base + offset);
            delaysRight[k] = juce::jmax(minDelaySamples, spreadAndBase + offset);
        }
        for (int k = 0; k < n; ++k)
        {
            runChannel(delayLineLeft, feedbackSampleLeft, left, start + k, delaysLeft[k], mix);
            if (right != nullptr)
                runChannel(delayLineRight, feedbackSampleRight, right, start + k, delaysRight[k], mix);
        }
    }
}

// Without modulation the delays hold still for the whole block: the lines are
// set once and read at the delay last set. The LFO keeps running so that its
// phase is where it would have been.
void DelayEngine::runUnmodulated(float* left, float* right, int numSamples, const Mix& mix) noexcept
{
    constexpr float delayLastSet = -1.0f;
    const auto s = samplesPerMs;
    const auto base = smoothedTimeMs.getTargetValue() * s;

    // + 0: what the modulation adds at zero depth, kept for the same sums.
    delayLineLeft.setDelay(juce::jmax(minDelaySamples, base + 0.0f));
    delayLineRight.setDelay(
        juce::jmax(minDelaySamples, (smoothedSpread.getTargetValue() * maxSpreadMs) * s + base + 0.0f));

    for (int j = 0; j < numSamples; ++j)
    {
        modLfo.processSample(0.0f);
        runChannel(delayLineLeft, feedbackSampleLeft, left, j, delayLastSet, mix);
        if (right != nullptr)
            runChannel(delayLineRight, feedbackSampleRight, right, j, delayLastSet, mix);
    }
}

// Flattened: the delay line's and the oscillator's per-sample calls, compiled
// out of line in JUCE, are inlined into the loops.
[[gnu::flatten]] void DelayEngine::process(const juce::dsp::AudioBlock<float>& block,
                                           const DelayTargets& targets) noexcept
{
    const auto numSamples = static_cast<int>(block.getNumSamples());
    const auto numChannels = block.getNumChannels();
    if (numSamples == 0 || numChannels == 0)
        return;

    setTargets(targets);

    auto* left = block.getChannelPointer(0);
    auto* right = numChannels > 1 ? block.getChannelPointer(1) : nullptr;

    if (anyRampRunning())
    {
        runRamping(left, right, numSamples);
    }
    else
    {
        // Smoothers at rest give their targets: what does not change within the
        // block is worked out once, with the same operations in the same order,
        // so every sample is what the ramping loop would give.
        const Mix mix{juce::jlimit(0.0f, maxFeedbackGain, smoothedFeedback.getTargetValue()),
                      smoothedWet.getTargetValue(), smoothedDry.getTargetValue(),
                      smoothedSend.getTargetValue()};
        if (smoothedMod.getTargetValue() != 0.0f)
            runModulated(left, right, numSamples, mix);
        else
            runUnmodulated(left, right, numSamples, mix);
    }
}

} // namespace wrenlow::engine
