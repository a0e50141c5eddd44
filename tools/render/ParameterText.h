#pragma once

#include "Expected.h"

#include "parameters/ParameterTable.h"

#include <optional>
#include <string>
#include <string_view>

namespace wrenlow::render
{

using parameters::ParameterInfo;
using parameters::ParameterKind;

// One parameter value as the user wrote it, already checked and in plain
// units: milliseconds or percent, 0/1 for toggles, the index for the choice.
struct ParameterSetting
{
    std::string id;
    float value = 0.0f;

    bool operator==(const ParameterSetting& other) const { return id == other.id && value == other.value; }
};

// The parameter with this ID, or nullptr.
const ParameterInfo* findParameter(std::string_view id) noexcept;

// Reads a plain value for one parameter: a number inside its range for the
// continuous ones, on/off, true/false or 1/0 for toggles, and a division name
// ("1/8D") or its index for the choice.
Expected<float> parsePlainValue(const ParameterInfo& info, std::string_view text);

// Reads "ID=VALUE".
Expected<ParameterSetting> parseParameterSetting(std::string_view text);

// Parsing helpers shared with the option parser: the whole text must be the
// number, nothing before or after it.
std::optional<double> parseFiniteNumber(std::string_view text) noexcept;
std::optional<long long> parseInteger(std::string_view text) noexcept;

} // namespace wrenlow::render
