#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace wrenlow::processor
{

// The host-facing parameters, one for each row of the parameter table.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

} // namespace wrenlow::processor
