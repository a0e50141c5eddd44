#pragma once

#include "engine/DelayEngine.h"
#include "engine/NoteDivisions.h"

#include <algorithm>
#include <optional>

namespace wrenlow::engine
{

// The delay time for one block: the free time, or, under sync with a known
// positive tempo, the note division's length at that tempo.
inline float resolveDelayTimeMs(float timeMs, bool syncOn, float divisionValue,
                                std::optional<double> tempoBpm) noexcept
{
    if (!syncOn || !tempoBpm.has_value() || !(*tempoBpm > 0.0))
        return timeMs;

    const auto beats = static_cast<double>(subdivisionFactors[(size_t)divisionIndexFromValue(divisionValue)]);
    const auto ms = static_cast<float>(beats * (60000.0 / *tempoBpm));
    return std::clamp(ms, DelayEngine::minDelayMs, DelayEngine::maxDelayMs);
}

} // namespace wrenlow::engine
