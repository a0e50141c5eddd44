#pragma once

// The stereo programme material both benchmarks feed through the delays:
// noise bursts and decaying tones with gaps of silence, so that the echoes
// build up, overlap and die away the way they do with real playing.
// Deterministic (own PRNG, no std distributions) so every run sees the same
// samples. Header-only and free of JUCE: the LV2 host uses it too.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wrenlow::lv2host
{

struct StereoSignal
{
    std::vector<float> left;
    std::vector<float> right;

    std::size_t size() const noexcept { return left.size(); }
};

// Where the single-sample click sits, so that a host can find the first echo.
inline constexpr double clickSeconds = 0.01;

// xorshift32: fast, portable, and the same sequence on every platform.
class NoiseSource
{
public:
    explicit NoiseSource(std::uint32_t seed) noexcept : state(seed != 0 ? seed : 1u) {}

    // Uniform in [-1, 1).
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    }

private:
    std::uint32_t state;
};

// `numFrames` frames at `sampleRate`. Opens with a lone click followed by
// nearly a second of silence (a clean first echo to measure), then repeats a
// 1.6 s pattern: a noise burst, a tone decaying on each side at different
// pitches, a short burst panned right, and silence for the tails.
inline StereoSignal makeTestSignal(double sampleRate, std::size_t numFrames)
{
    StereoSignal s;
    s.left.assign(numFrames, 0.0f);
    s.right.assign(numFrames, 0.0f);

    const auto frames = [sampleRate](double seconds)
    { return static_cast<std::size_t>(seconds * sampleRate); };
    const auto click = frames(clickSeconds);
    if (click < numFrames)
    {
        s.left[click] = 0.5f;
        s.right[click] = 0.5f;
    }

    NoiseSource noise{0x5eed1234u};
    const auto patternStart = frames(1.0);
    const auto patternLength = frames(1.6);
    const double twoPi = 6.283185307179586;

    for (std::size_t i = patternStart; i < numFrames; ++i)
    {
        const auto cycle = (i - patternStart) / patternLength;
        const auto t = static_cast<double>((i - patternStart) % patternLength) / sampleRate;
        const auto pitch = 1.0 + 0.125 * static_cast<double>(cycle % 4); // a little variety per cycle
        float l = 0.0f;
        float r = 0.0f;

        if (t < 0.12) // burst, 30 ms decay
        {
            const auto env = static_cast<float>(0.5 * std::exp(-t / 0.03));
            l += env * noise.next();
            r += env * noise.next();
        }
        if (t >= 0.3 && t < 1.0) // tones, 150 ms decay
        {
            const auto u = t - 0.3;
            const auto env = 0.4 * std::exp(-u / 0.15);
            l += static_cast<float>(env * std::sin(twoPi * 220.0 * pitch * u));
            r += static_cast<float>(env * std::sin(twoPi * 330.0 * pitch * u));
        }
        if (t >= 1.05 && t < 1.1) // short burst, right only
        {
            const auto env = static_cast<float>(0.3 * std::exp(-(t - 1.05) / 0.01));
            r += env * noise.next();
        }

        s.left[i] = l;
        s.right[i] = r;
    }
    return s;
}

} // namespace wrenlow::lv2host
