#pragma once

#include <algorithm>
#include <array>

namespace wrenlow::engine
{

// The note divisions a synced delay can follow, in the order hosts and saved
// state know them by index.
inline constexpr int numDivisions = 12;

inline constexpr std::array<const char*, numDivisions> divisionNames{
    "1/4", "1/8", "1/16", "1/4D", "1/8D", "1/16D", "1/4T", "1/8T", "1/16T", "1/4(5)", "1/8(5)", "1/16(5)"};

// Length of each division in beats (quarter notes), in the order above.
inline constexpr std::array<float, numDivisions> subdivisionFactors{
    1.0f, 0.5f, 0.25f, 1.5f, 0.75f, 0.375f, 2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 6.0f, 0.8f, 0.4f, 0.2f};

// The division index from a raw "division" value: truncated and kept in range.
inline int divisionIndexFromValue(float value) noexcept
{
    // Compared as floats first so that huge values cannot overflow the cast.
    if (!(value >= 0.0f))
        return 0;
    if (value >= float(numDivisions - 1))
        return numDivisions - 1;
    return static_cast<int>(value);
}

} // namespace wrenlow::engine
