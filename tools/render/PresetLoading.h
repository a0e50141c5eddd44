#pragma once

#include "Expected.h"
#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <string>
#include <vector>

namespace wrenlow::render
{

// Presets go through the processor's own preset manager, so the renderer
// finds, reads and applies them exactly as the plug-in does: factory before
// user, bypass untouched, what a file leaves out back to its default. The
// manager writes its own "[PresetManager] ..." lines to stderr as it works.

// Loads the preset into the processor; nullopt on success, else why not.
std::optional<std::string> loadPreset(juce::AudioProcessor& processor, const PresetSource& source);

// The library's preset names in the plug-in's order (sorted ignoring case).
// Creates a processor, which installs the factory presets if they are missing.
cli::Expected<std::vector<std::string>> listPresetNames();

} // namespace wrenlow::render
