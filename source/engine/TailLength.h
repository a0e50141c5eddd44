#pragma once

#include "engine/DelayEngine.h"

#include <algorithm>
#include <cmath>

namespace wrenlow::engine
{

// Seconds of tail reported to the host for a feedback setting in percent:
// the time for an echo to fall by 60 dB, counting every repeat at the longest
// delay, capped.
inline constexpr double maxTailSeconds = 30.0;

inline double tailLengthSeconds(float feedbackPercent) noexcept
{
    // The engine's feedback limit as the decimal it stands for, not its float.
    constexpr double maxGain = DelayEngine::maxFeedbackPercent / 100.0;
    constexpr double longestDelaySeconds = DelayEngine::maxDelayMs / 1000.0;

    const auto gain = std::clamp(static_cast<double>(feedbackPercent) / 100.0, 0.0, maxGain);
    if (!(gain >= 0.01))
        return 0.0;

    const auto repeats = std::log(0.001) / std::log(gain);
    return std::min(maxTailSeconds, longestDelaySeconds * repeats);
}

} // namespace wrenlow::engine
