#pragma once

#include <array>

namespace wrenlow::parameters
{

// One factory preset in the units a user reads: milliseconds and percent.
// A division text makes the preset tempo-synced.
struct FactoryPresetRow
{
    const char* name;
    float timeMs;
    const char* division; // nullptr: not synced
    float feedback, spread, mod, wet, dry;
};

extern const std::array<FactoryPresetRow, 24> factoryPresetTable;

} // namespace wrenlow::parameters
