#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <charconv>
#include <cmath>

namespace wrenlow::editor
{

// What the editor's timer pushes to the page: the output level as a script,
// and one "presetChanged" after host restores. Kept apart from the editor so
// the rules can be checked without a web view.

// The level the meter shows: the first channel alone for mono, else the mean
// of the two, limited to 0…1. A non-finite level (a NaN from the audio) shows
// as silence rather than reaching the page as an unknown identifier.
inline float meterLevel(float left, float right, int channels) noexcept
{
    const float level = channels >= 2 ? (left + right) * 0.5f : left;
    if (std::isnan(level))
        return 0.0f;
    return juce::jlimit(0.0f, 1.0f, level);
}

// Fixed notation with four decimals, independent of the process locale.
inline juce::String formatMeterLevel(float level)
{
    std::array<char, 32> text{};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), double(level), std::chars_format::fixed, 4);
    return juce::String(text.data(), size_t(result.ptr - text.data()));
}

inline juce::String meterScriptWithText(const juce::String& levelText)
{
    return "if (typeof updateLEDMeter === 'function') { updateLEDMeter(" + levelText + "); }";
}

inline juce::String meterScript(float level)
{
    return meterScriptWithText(formatMeterLevel(level));
}

// The level pushes of one page. A level whose text is the one the page was
// last sent is left out: the page would show the same, and in silence or with
// a held level the window then costs nothing between changes. A page that may
// not have seen the last push (it was hidden, or it loaded again) is sent the
// next level whatever it is.
class MeterPushes
{
public:
    // The script to send for this level, or an empty text when the page
    // already shows it.
    juce::String scriptFor(float level)
    {
        auto text = formatMeterLevel(level);
        if (text == lastSent)
            return {};
        lastSent = text;
        return meterScriptWithText(text);
    }

    void pageMayHaveMissedIt() { lastSent = {}; }

private:
    juce::String lastSent;
};

// True when a restore since the last announcement should be announced now.
// While the page is hidden the last seen count stays put, so the change is
// announced once it shows again; several restores make one announcement.
inline bool takePresetChange(int counter, int& lastSeen, bool pageShowing) noexcept
{
    if (counter == lastSeen || !pageShowing)
        return false;
    lastSeen = counter;
    return true;
}

} // namespace wrenlow::editor
