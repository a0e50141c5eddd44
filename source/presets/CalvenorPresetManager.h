#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace wrenlow::presets
{

// The preset library: JSON files in a Factory and a User folder under the
// user's home, and the name of the preset currently loaded. All operations run
// on the message thread, except the current name, which the host's state
// save/restore may touch from any thread and is therefore guarded.
class CalvenorPresetManager
{
public:
    struct FactoryPresetDef
    {
        juce::String name;
        std::map<juce::String, float> values; // normalised, ordered by parameter ID
        juce::var customState;                // written when not void
    };

    static constexpr const char* defaultPresetName = "Default";

    CalvenorPresetManager(juce::AudioProcessorValueTreeState& tree, juce::String product);

    juce::File getPresetsDirectory() const;
    juce::File getFactoryDirectory() const;
    juce::File getUserDirectory() const;

    juce::StringArray getPresetList() const;
    bool isFactoryPreset(const juce::String& name) const;

    bool savePreset(const juce::String& name);
    bool applyPresetJson(const juce::var& json);
    bool loadPresetByName(const juce::String& name);
    bool loadPresetFile(const juce::File& file);
    bool deletePresetByName(const juce::String& name);

    juce::String nextPresetName();
    juce::String previousPresetName();
    int getLastPresetIndex() const noexcept { return lastPresetIndex; }

    void installFactoryPresets(const std::vector<FactoryPresetDef>& definitions);

    juce::String getCurrentPresetName() const;
    void setCurrentPresetName(const juce::String& name);

    // The file-name form of a preset name: "/", "\" and ":" become "_".
    static juce::String safeFileName(const juce::String& name);

    // Extra, product-specific state for preset files and the host's state.
    std::function<juce::var()> customStateGetter;
    std::function<void(const juce::var&)> customStateSetter;

private:
    juce::String stepFrom(int direction);
    std::vector<juce::RangedAudioParameter*> presetParameters() const;
    juce::File presetFile(const juce::File& folder, const juce::String& name) const;

    juce::AudioProcessorValueTreeState& valueTreeState;
    const juce::String productName;

    mutable std::mutex currentNameLock;
    juce::String currentPresetName{defaultPresetName};

    int lastPresetIndex = -1;

    JUCE_DECLARE_NON_COPYABLE(CalvenorPresetManager)
};

} // namespace wrenlow::presets
