#pragma once

#include "presets/CalvenorPresetManager.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace wrenlow::editor
{

using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

// What the page's two dialog functions ask of the window: each answers its
// completion when its dialog closes.
class DialogLauncher
{
public:
    virtual ~DialogLauncher() = default;

    // Texts: title, prompt, save and cancel labels (in the page's language).
    virtual void savePresetWithDialog(const juce::Array<juce::var>& texts, Completion done) = 0;
    virtual void loadPresetFromFile(Completion done) = 0;
};

// The two dialogs, placed over the plug-in window. A dialog that closes after
// this object is gone answers nothing.
class PresetDialogs final : public DialogLauncher
{
public:
    PresetDialogs(juce::Component& window, presets::CalvenorPresetManager& presets);
    ~PresetDialogs() override;

    void savePresetWithDialog(const juce::Array<juce::var>& texts, Completion done) override;
    void loadPresetFromFile(Completion done) override;

private:
    juce::Component& window;
    presets::CalvenorPresetManager& presets;

    std::unique_ptr<juce::FileChooser> presetFileChooser;
    juce::Component::SafePointer<juce::AlertWindow> saveDialog;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetDialogs)
    JUCE_DECLARE_NON_COPYABLE(PresetDialogs)
};

// The answer of the two dialog functions: {"success": bool, "name": text}.
juce::var makePresetResult(bool success, const juce::String& name);

} // namespace wrenlow::editor
