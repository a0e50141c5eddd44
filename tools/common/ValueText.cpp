/*
 * Turns "ID=VALUE" text into a checked float, or into a one-line message that says why it was
 * refused. parseSetting splits the text at the equals sign, looks the id up in the caller's table
 * and passes the rest to parsePlainValue, which picks a parser by the parameter's kind. Those
 * parsers share the strict number readers and the case-blind comparison below. Nothing is kept
 * between calls, and the pieces from splitSetting are views into the caller's text, so that text
 * must outlive them.
 */
#include "ValueText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace wrenlow::cli
{

namespace
{
constexpr const char* toggleSpellings = "on/off, true/false, 1/0";

// For messages only: %g keeps six significant digits, so 0.5 prints as "0.5" but 1000000 as
// "1e+06".
std::string formatNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

Expected<float> parseNumber(const PlainParameter& parameter, std::string_view text)
{
    const auto number = parseFiniteNumber(text);
    const auto range = formatNumber(parameter.minimum) + ".." + formatNumber(parameter.maximum) +
                       (parameter.unit.empty() ? "" : " " + parameter.unit);

    if (!number)
        return Error{"'" + std::string(text) + "' is not a number for " + parameter.id + " (" + range + ")"};
    // The comparison is done in double, before narrowing, and both ends belong to the range: with
    // 0..1, "1" passes and "1.01" is refused.
    if (*number < parameter.minimum || *number > parameter.maximum)
        return Error{parameter.id + "=" + std::string(text) + " is out of range (" + range + ")"};
    return static_cast<float>(*number);
}

Expected<float> parseToggle(const PlainParameter& parameter, std::string_view text)
{
    for (const auto* word : {"on", "true", "1"})
        if (equalsIgnoringCase(text, word))
            return 1.0f;
    for (const auto* word : {"off", "false", "0"})
        if (equalsIgnoringCase(text, word))
            return 0.0f;
    return Error{"'" + std::string(text) + "' is not a value for " + parameter.id + " (" + toggleSpellings +
                 ")"};
}

Expected<float> parseChoice(const PlainParameter& parameter, std::string_view text)
{
    // Names are tried before values, so a choice named "2" wins over another choice whose value is
    // 2.
    for (const auto& [name, value] : parameter.choices)
        if (equalsIgnoringCase(text, name))
            return value;

    // Only a whole number is taken here: "1" can match a choice valued 1.0, while "1.0" stops at
    // the point and is refused.
    if (const auto index = parseInteger(text))
        for (const auto& choice : parameter.choices)
            if (static_cast<double>(choice.second) == static_cast<double>(*index))
                return choice.second;

    std::string names;
    for (const auto& choice : parameter.choices)
        names += (names.empty() ? "" : " ") + choice.first;
    return Error{"'" + std::string(text) + "' is not a value for " + parameter.id + " (" + names + ", or " +
                 formatNumber(parameter.minimum) + ".." + formatNumber(parameter.maximum) + ")"};
}
} // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) noexcept
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // tolower is undefined for negative values, which a
                                                  // plain char can hold for non-ASCII bytes, hence the
                                                  // casts.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

std::optional<double> parseFiniteNumber(std::string_view text) noexcept
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    // from_chars ignores the locale and stops at the first character that does not fit, so "12ms"
    // leaves stop short of end. It also accepts "inf" and "nan", which is why the result must be
    // finite as well.
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> parseInteger(std::string_view text) noexcept
{
    long long value = 0;
    const auto* end = text.data() + text.size();
    // A number too large for long long comes back as an error status, not as a wrapped value.
    const auto [stop, status] = std::from_chars(text.data(), end, value);
    if (text.empty() || status != std::errc{} || stop != end)
        return std::nullopt;
    return value;
}

Expected<float> parsePlainValue(const PlainParameter& parameter, std::string_view text)
{
    switch (parameter.kind)
    {
    case PlainParameter::Kind::number:
        return parseNumber(parameter, text);
    case PlainParameter::Kind::toggle:
        return parseToggle(parameter, text);
    case PlainParameter::Kind::choice:
        return parseChoice(parameter, text);
    }
    // Reached only when kind holds none of the enumerators. Having no default case lets compilers
    // warn about a new kind that is not handled.
    return Error{"parameter " + parameter.id + " has an unknown kind"};
}

Expected<std::pair<std::string_view, std::string_view>> splitSetting(std::string_view text)
{
    // The first equals sign decides: "a=b=c" gives "a" and "b=c". An empty id is refused here, an
    // empty value is left to the value parser.
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0)
        return Error{"--set needs ID=VALUE, got '" + std::string(text) + "'"};
    return std::pair{text.substr(0, equals), text.substr(equals + 1)};
}

Expected<ParameterSetting> parseSetting(std::string_view text, const std::vector<PlainParameter>& parameters)
{
    const auto split = splitSetting(text);
    if (!split.ok())
        return Error{split.error()};
    const auto [id, valueText] = split.value();

    // Ids must match exactly, case included. The capture is spelled id = id because C++17 lambdas
    // cannot capture a structured binding directly.
    const auto found = std::find_if(parameters.begin(), parameters.end(),
                                    [id = id](const PlainParameter& p) { return p.id == id; });
    if (found == parameters.end())
    {
        std::string known;
        for (const auto& p : parameters)
            known += (known.empty() ? "" : ", ") + p.id;
        return Error{"unknown parameter '" + std::string(id) + "' (known: " + known + ")"};
    }

    auto value = parsePlainValue(*found, valueText);
    if (!value.ok())
        return Error{value.error()};
    return ParameterSetting{found->id, value.value()};
}

} // namespace wrenlow::cli
