#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace wrenlow::render
{

inline constexpr double demoSampleRate = 48000.0;
inline constexpr double demoSeconds = 2.0;

// A short stereo pattern of plucks (left, right, centre) followed by silence,
// so that every echo can be heard on its own. Always the same samples.
juce::AudioBuffer<float> makeDemoSignal();

} // namespace wrenlow::render
