#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>

class CalvenorDigitalDelayAudioProcessorEditor;

namespace wrenlow
{

// The functions the page calls by name. Each entry makes the function object
// for one editor; every one answers its completion exactly once, except the
// two dialog functions whose dialog outlives the editor or is replaced.
struct NativeFunctionEntry
{
    using Factory = juce::WebBrowserComponent::NativeFunction (*)(CalvenorDigitalDelayAudioProcessorEditor&);

    const char* name;
    Factory make;
};

extern const std::array<NativeFunctionEntry, 13> nativeFunctionTable;

// Registers the whole table, in its order, for this editor.
juce::WebBrowserComponent::Options withNativeFunctions(juce::WebBrowserComponent::Options options,
                                                       CalvenorDigitalDelayAudioProcessorEditor& editor);

// The answer of the two dialog functions: {"success": bool, "name": text}.
juce::var makePresetResult(bool success, const juce::String& name);

} // namespace wrenlow
