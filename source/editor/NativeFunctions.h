#pragma once

#include "editor/PresetDialogs.h"
#include "processor/PluginProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>

namespace wrenlow::editor
{

using processor::CalvenorDigitalDelayAudioProcessor;

// The functions the page calls by name. Each entry makes the function object
// for one window from the processor and the window's dialogs; every one
// answers its completion exactly once, except the two dialog functions whose
// dialog outlives the window or is replaced.
struct NativeFunctionEntry
{
    using Factory = juce::WebBrowserComponent::NativeFunction (*)(CalvenorDigitalDelayAudioProcessor&,
                                                                  DialogLauncher&);

    const char* name;
    Factory make;
};

extern const std::array<NativeFunctionEntry, 13> nativeFunctionTable;

// Registers the whole table, in its order. Both objects must outlive the
// functions (the editor owns them all).
juce::WebBrowserComponent::Options withNativeFunctions(juce::WebBrowserComponent::Options options,
                                                       CalvenorDigitalDelayAudioProcessor& processor,
                                                       DialogLauncher& dialogs);

} // namespace wrenlow::editor
