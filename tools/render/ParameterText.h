#pragma once

#include "Expected.h"
#include "ValueText.h"

#include "parameters/ParameterTable.h"

#include <string_view>
#include <vector>

namespace wrenlow::render
{

using parameters::ParameterInfo;
using parameters::ParameterKind;

// One parameter value as the user wrote it, already checked and in plain
// units: milliseconds or percent, 0/1 for toggles, the index for the choice.
using ParameterSetting = cli::ParameterSetting;

// The parameter with this ID, or nullptr.
const ParameterInfo* findParameter(std::string_view id) noexcept;

// The plug-in's parameters as the command line sets them.
std::vector<cli::PlainParameter> plainParameters();

// Reads a plain value for one parameter: a number inside its range for the
// continuous ones, on/off, true/false or 1/0 for toggles, and a division name
// ("1/8D") or its index for the choice.
cli::Expected<float> parsePlainValue(const ParameterInfo& info, std::string_view text);

// Reads "ID=VALUE".
cli::Expected<ParameterSetting> parseParameterSetting(std::string_view text);

} // namespace wrenlow::render
