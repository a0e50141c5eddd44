#pragma once

#include "presets/CalvenorPresetManager.h"

#include <vector>

namespace wrenlow::presets
{

// The factory presets as definitions for the preset manager, each value
// normalised through its parameter's own range.
std::vector<CalvenorPresetManager::FactoryPresetDef>
makeFactoryPresetDefs(juce::AudioProcessorValueTreeState& parameters);

} // namespace wrenlow::presets
