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
