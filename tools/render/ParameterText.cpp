#include "ParameterText.h"

#include "ValueText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

namespace wrenlow::render
{

using namespace parameters;

namespace
{
std::string formatPlain(float value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string knownIds()
{
    std::string ids;
    for (const auto& info : parameterTable)
        ids += (ids.empty() ? "" : ", ") + std::string(info.id);
    return ids;
}

std::string divisionList()
{
    std::string names;
    for (const auto* name : divisionNames)
        names += (names.empty() ? "" : " ") + std::string(name);
    return names;
}

Expected<float> parseContinuous(const ParameterInfo& info, std::string_view text)
{
    const auto number = parseFiniteNumber(text);
    const auto unit = std::string(*info.unit != '\0' ? " " : "") + info.unit;
    const auto range = formatPlain(info.minimum) + ".." + formatPlain(info.maximum) + unit;

    if (!number)
        return Error{"'" + std::string(text) + "' is not a number for " + info.id + " (" + range + ")"};
    if (*number < info.minimum || *number > info.maximum)
        return Error{std::string(info.id) + "=" + std::string(text) + " is out of range (" + range + ")"};
    return static_cast<float>(*number);
}

Expected<float> parseToggle(const ParameterInfo& info, std::string_view text)
{
    if (const auto value = tools::toggleValueFromText(text))
        return *value;
    return Error{"'" + std::string(text) + "' is not a value for " + info.id + " (" + tools::toggleSpellings +
                 ")"};
}

Expected<float> parseChoice(const ParameterInfo& info, std::string_view text)
{
    for (size_t i = 0; i < divisionNames.size(); ++i)
        if (tools::equalsIgnoringCase(text, divisionNames[i]))
            return static_cast<float>(i);

    if (const auto index = parseInteger(text); index && *index >= 0 && *index < numDivisions)
        return static_cast<float>(*index);

    return Error{"'" + std::string(text) + "' is not a value for " + info.id + " (" + divisionList() +
                 ", or 0.." + std::to_string(numDivisions - 1) + ")"};
}
} // namespace

std::optional<double> parseFiniteNumber(std::string_view text) noexcept
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text) noexcept
{
    long long value = 0;
    const auto* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

const ParameterInfo* findParameter(std::string_view id) noexcept
{
    const auto found = std::find_if(parameterTable.begin(), parameterTable.end(),
                                    [id](const ParameterInfo& info) { return id == info.id; });
    return found != parameterTable.end() ? &*found : nullptr;
}

Expected<float> parsePlainValue(const ParameterInfo& info, std::string_view text)
{
    switch (info.kind)
    {
    case ParameterKind::continuous:
        return parseContinuous(info, text);
    case ParameterKind::toggle:
        return parseToggle(info, text);
    case ParameterKind::choice:
        return parseChoice(info, text);
    }
    return Error{"parameter " + std::string(info.id) + " has an unknown kind"};
}

Expected<ParameterSetting> parseParameterSetting(std::string_view text)
{
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return Error{"--set needs ID=VALUE, got '" + std::string(text) + "'"};

    const auto id = text.substr(0, equals);
    const auto* info = findParameter(id);
    if (info == nullptr)
        return Error{"unknown parameter '" + std::string(id) + "' (known: " + knownIds() + ")"};

    auto value = parsePlainValue(*info, text.substr(equals + 1));
    if (!value.ok())
        return Error{value.error()};
    return ParameterSetting{info->id, value.value()};
}

} // namespace wrenlow::render
