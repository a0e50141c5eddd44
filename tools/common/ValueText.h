#pragma once

// Text forms of parameter values shared by the command-line tools (the
// renderer and the LV2 file host), so both accept the same spellings and
// refuse the same mistakes with the same words. No JUCE here: the LV2 host
// does without it.

#include "Expected.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wrenlow::cli
{

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept;

// The whole text must be the number: no sign but '-', no space, nothing after.
std::optional<double> parseFiniteNumber(std::string_view text) noexcept;
std::optional<long long> parseInteger(std::string_view text) noexcept;

// A parameter as a command line sets it, in the units the user reads.
struct PlainParameter
{
    enum class Kind
    {
        number, // anything from minimum to maximum
        toggle, // on/off
        choice  // one of the named values
    };

    std::string id;
    Kind kind = Kind::number;
    float minimum = 0.0f;
    float maximum = 1.0f;
    std::string unit;                                   // after a number's range: "ms", "%"
    std::vector<std::pair<std::string, float>> choices; // name and value of each choice
};

// A number inside the range; on/off, true/false or 1/0 in any case for a
// toggle; a choice's name in any case, or its value as a whole number.
Expected<float> parsePlainValue(const PlainParameter& parameter, std::string_view text);

// One parameter value as the user wrote it, checked and in plain units.
struct ParameterSetting
{
    std::string id;
    float value = 0.0f;

    bool operator==(const ParameterSetting& other) const { return id == other.id && value == other.value; }
};

// Just the shape of "ID=VALUE", for a tool that learns its parameters later.
Expected<std::pair<std::string_view, std::string_view>> splitSetting(std::string_view text);

// Reads "ID=VALUE" against the parameters a tool knows.
Expected<ParameterSetting> parseSetting(std::string_view text, const std::vector<PlainParameter>& parameters);

} // namespace wrenlow::cli
