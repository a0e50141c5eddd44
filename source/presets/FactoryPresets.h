#pragma once

#include "presets/CalvenorPresetManager.h"

#include <array>

namespace wrenlow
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

// The table as definitions for the preset manager, each value normalised
// through its parameter's own range.
std::vector<CalvenorPresetManager::FactoryPresetDef>
makeFactoryPresetDefs(juce::AudioProcessorValueTreeState& parameters);

} // namespace wrenlow
