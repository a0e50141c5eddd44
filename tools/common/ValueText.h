#pragma once

// Text forms of parameter values shared by the command-line tools (the
// renderer and the LV2 file host), so both accept the same spellings.
// No JUCE here: the LV2 host does without it.

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

namespace wrenlow::tools
{

inline bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

inline constexpr const char* toggleSpellings = "on/off, true/false, 1/0";

// 1 or 0 for a switch written as on/off, true/false or 1/0 in any case.
inline std::optional<float> toggleValueFromText(std::string_view text) noexcept
{
    for (const auto* word : {"on", "true", "1"})
        if (equalsIgnoringCase(text, word))
            return 1.0f;
    for (const auto* word : {"off", "false", "0"})
        if (equalsIgnoringCase(text, word))
            return 0.0f;
    return std::nullopt;
}

} // namespace wrenlow::tools
