#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace wrenlow::engine
{

// Per-block targets of the engine, in engine units (milliseconds and gains).
// The first block after a reset starts at its targets; later ones ramp to them.
struct DelayTargets
{
    float timeMs = 0.0f;
    float feedback = 0.0f; // 0..1, before the feedback limit
    float spread = 0.0f;   // 0..1 of the maximum spread
    float mod = 0.0f;      // 0..1 of the maximum depth
    float wet = 0.0f;
    float dry = 0.0f;
    float send = 1.0f; // input gain into the lines; 0 while bypassed
};

// Two mono feedback delay lines (left, right) with a shared sine modulation of
// the delay time, extra delay on the right ("spread"), and independent wet and
// dry gains. Knows nothing of parameters or hosts.
class DelayEngine
{
public:
    // The range of the delay time, and what spread and modulation add to it.
    static constexpr float minDelayMs = 1.0f;
    static constexpr float maxDelayMs = 2000.0f;
    static constexpr float maxSpreadMs = 15.0f;
    static constexpr float maxModDepthMs = 10.0f;
    static constexpr int lineMarginMs = 5;
    // Whole milliseconds the lines hold: 2030.
    static constexpr int lineCapacityMs =
        static_cast<int>(maxDelayMs + maxSpreadMs + maxModDepthMs) + lineMarginMs;

    // Feedback is held below this, so that the echoes always die away.
    static constexpr int maxFeedbackPercent = 95;
    static constexpr float maxFeedbackGain = float(maxFeedbackPercent) / 100.0f;

    static constexpr double rampSeconds = 0.02;
    static constexpr float lfoRateHz = 0.3f;
    static constexpr float minDelaySamples = 1.0f;

    static int capacityInSamples(double sampleRate) noexcept;

    DelayEngine();

    // Allocates the lines for the given sample rate, then resets. Not real-time safe.
    void prepare(const juce::dsp::ProcessSpec& setup);

    // Clears every echo; the next block starts at its targets. Real-time safe.
    void reset() noexcept;

    // Processes the first one or two channels of the block in place, moving
    // towards the targets. Real-time safe. An empty block changes nothing.
    void process(const juce::dsp::AudioBlock<float>& block, const DelayTargets& targets) noexcept;

    int getCapacity() const noexcept { return capacity; }
    int getRampLength() const noexcept { return rampLength; }

private:
    using Smoother = juce::LinearSmoothedValue<float>;
    using Line = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd>;

    // Gains of one frame; constant over a block while no ramp runs.
    struct Mix
    {
        float gain; // feedback, within the limit
        float wet;
        float dry;
        float send;
    };

    void setTargets(const DelayTargets& targets) noexcept;
    bool anyRampRunning() const noexcept;
    void runRamping(float* left, float* right, int numSamples) noexcept;
    void runModulated(float* left, float* right, int numSamples, const Mix& mix) noexcept;
    void runUnmodulated(float* left, float* right, int numSamples, const Mix& mix) noexcept;
    static void runChannel(Line& line, float& feedbackSample, float* io, int j, float delay,
                           const Mix& mix) noexcept;

    juce::dsp::ProcessSpec processSpec{};
    Line delayLineLeft;
    Line delayLineRight;
    juce::dsp::Oscillator<float> modLfo;

    Smoother smoothedTimeMs;
    Smoother smoothedFeedback;
    Smoother smoothedSpread;
    Smoother smoothedMod;
    Smoother smoothedWet;
    Smoother smoothedDry;
    Smoother smoothedSend;
    bool isFirstBlock = true;

    float feedbackSampleLeft = 0.0f;
    float feedbackSampleRight = 0.0f;

    float samplesPerMs = 48.0f; // sample rate / 1000
    int capacity = 0;
    int rampLength = 0;
};

} // namespace wrenlow::engine
