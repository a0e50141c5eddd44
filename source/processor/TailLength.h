#pragma once

#include <algorithm>
#include <cmath>

namespace wrenlow
{

// Seconds of tail reported to the host for a feedback setting in percent:
// the time for an echo to fall by 60 dB, counting every repeat at the longest
// delay (2 s), capped at 30 s.
inline double tailLengthSeconds(float feedbackPercent) noexcept
{
    const auto gain = std::clamp(static_cast<double>(feedbackPercent) / 100.0, 0.0, 0.95);
    if (!(gain >= 0.01))
        return 0.0;

    const auto repeats = std::log(0.001) / std::log(gain);
    return std::min(30.0, 2.0 * repeats);
}

} // namespace wrenlow
