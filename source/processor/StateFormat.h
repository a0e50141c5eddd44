#pragma once

#include <juce_core/juce_core.h>

namespace wrenlow::processor
{

// The saved state is JUCE's XML wrapper around the parameter tree ("VC2!",
// the text length, one line of XML, a zero byte). These are the names it
// adds to the tree; hosts keep them in their projects, so they never change.
inline constexpr const char* uiLanguageProperty = "uiLanguage";
inline constexpr const char* currentPresetAttribute = "currentPreset";
inline constexpr const char* customStateTag = "CustomState";

// Written since the LV2 build keeps the host's on/off switch (lv2:enabled)
// apart from the bypass parameter. An LV2 state without it comes from an
// earlier build, which mirrored that switch into "bypass": a session saved
// with the plug-in switched off holds bypass 1 that no user set.
inline constexpr const char* stateVersionAttribute = "stateVersion";
inline constexpr int stateVersion = 2;

// The page language is stored as an index; its code travels in saved state.
// Anything unknown means English.
inline const char* languageCode(int index) noexcept
{
    switch (index)
    {
    case 1:
        return "fr";
    case 2:
        return "zh-Hans";
    default:
        return "en";
    }
}

inline int languageIndex(const juce::String& code) noexcept
{
    if (code == "fr")
        return 1;
    if (code == "zh-Hans")
        return 2;
    return 0;
}

} // namespace wrenlow::processor
