#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <optional>

namespace wrenlow
{

// Per-block targets of the engine, in engine units (milliseconds and gains).
struct DelayTargets
{
    float timeMs = 500.0f;
    float feedback = 0.3f; // 0..1, before the 0.95 limit
    float spread = 0.0f;   // 0..1 of the maximum spread
    float mod = 0.0f;      // 0..1 of the maximum depth
    float wet = 0.3f;
    float dry = 1.0f;
    float send = 1.0f; // input gain into the lines; 0 while bypassed
};

struct OutputLevel
{
    float left = 0.0f;
    float right = 0.0f;
    int numChannels = 2;
};

// Two mono feedback delay lines (left, right) with a shared sine modulation of
// the delay time, extra delay on the right ("spread"), and independent wet and
// dry gains. Knows nothing of parameters or hosts.
class DelayEngine
{
public:
    static constexpr double rampSeconds = 0.02;
    static constexpr double meterRampSeconds = 0.01;
    static constexpr float lfoRateHz = 0.3f;
    static constexpr float maxModDepthMs = 10.0f;
    static constexpr float maxSpreadMs = 15.0f;
    static constexpr float maxFeedbackGain = 0.95f;
    static constexpr float minDelaySamples = 1.0f;

    // Room for 2000 ms + 15 ms spread + 10 ms modulation, with a margin.
    static int capacityInSamples(double sampleRate) noexcept;

    DelayEngine();

    // Allocates the lines and clears all echoes. Not real-time safe.
    void prepare(double sampleRate, int maximumBlockSize, int numChannels);

    // Processes the first one or two channels of the buffer in place and
    // returns the block's smoothed output level. Real-time safe. A block with
    // no samples or no channels changes nothing and returns std::nullopt.
    std::optional<OutputLevel> process(juce::AudioBuffer<float>& buffer,
                                       const DelayTargets& targets) noexcept;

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
    static float smoothedLevel(Smoother& smoother, double sumOfSquares, int numSamples) noexcept;

    juce::dsp::ProcessSpec processSpec{};
    Line delayLineLeft;
    Line delayLineRight;
    juce::dsp::Oscillator<float> modLfo;

    Smoother smoothedTimeMs{500.0f};
    Smoother smoothedFeedback{0.3f};
    Smoother smoothedSpread{0.0f};
    Smoother smoothedMod{0.0f};
    Smoother smoothedWet{0.3f};
    Smoother smoothedDry{1.0f};
    Smoother smoothedSend{1.0f};
    bool isFirstBlock = true;

    float feedbackSampleLeft = 0.0f;
    float feedbackSampleRight = 0.0f;

    Smoother meterSmootherLeft{0.0f};
    Smoother meterSmootherRight{0.0f};

    float samplesPerMs = 48.0f; // sample rate / 1000
    int capacity = 0;
    int rampLength = 0;
};

} // namespace wrenlow
