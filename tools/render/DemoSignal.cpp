/*
 * Synthesises the demo input by adding each pluck of a fixed table into one cleared stereo buffer.
 * There is no random or stored state, so every call gives the same samples.
 */
#include "DemoSignal.h"

#include <array>
#include <cmath>

namespace wrenlow::render
{

namespace
{
struct Pluck
{
    double startSeconds;
    double frequencyHz;
    float pan; // 0 left .. 1 right
};

// Spaced so that the default 500 ms echoes land between the plucks.
constexpr std::array<Pluck, 3> pattern{{
    {0.00, 440.0, 0.1f},
    {0.25, 659.26, 0.9f},
    {0.75, 554.37, 0.5f},
}};

constexpr double decaySeconds = 0.06;
constexpr double attackSeconds = 0.002; // avoids a click at the onset
constexpr double pluckSeconds = 0.4;
constexpr float level = 0.5f;

void addPluck(juce::AudioBuffer<float>& buffer, const Pluck& pluck)
{
    const auto start = static_cast<int>(pluck.startSeconds * demoSampleRate);
    // Cut at the buffer's end. The last pluck starts at sample 36000 and lasts 19200, ending well
    // inside the 96000.
    const auto length =
        std::min(static_cast<int>(pluckSeconds * demoSampleRate), buffer.getNumSamples() - start);
    // Constant-power panning: the squared gains add up to level squared. A pan of 0.5 gives about
    // 0.354 on each side.
    const auto gainLeft = level * std::cos(pluck.pan * juce::MathConstants<float>::halfPi);
    const auto gainRight = level * std::sin(pluck.pan * juce::MathConstants<float>::halfPi);

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / demoSampleRate;
        const auto phase = juce::MathConstants<double>::twoPi * pluck.frequencyHz * t;
        // Rises over 96 samples while decaying; at 0.4 s the decay is down to about 0.0013, so the
        // cut-off is not heard.
        const auto envelope = std::min(1.0, t / attackSeconds) * std::exp(-t / decaySeconds);
        // A bright partial that dies faster gives the pluck its edge.
        const auto sample = static_cast<float>(
            envelope * (0.7 * std::sin(phase) + 0.3 * std::sin(3.0 * phase) * std::exp(-t / 0.02)));
        // Added, not stored, because the first pluck still sounds when the second starts at 0.25
        // s.
        buffer.addSample(0, start + i, gainLeft * sample);
        buffer.addSample(1, start + i, gainRight * sample);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoSignal()
{
    juce::AudioBuffer<float> buffer(2, static_cast<int>(demoSeconds * demoSampleRate));
    buffer.clear();
    for (const auto& pluck : pattern)
        addPluck(buffer, pluck);
    return buffer;
}

} // namespace wrenlow::render
