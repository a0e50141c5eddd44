/*
 * Translates the plug-in's parameter table into the plain descriptions that the cli parsers work
 * from, so that reading a bare value and reading ID=VALUE share one set of ranges and names. The
 * descriptions are built afresh on every call.
 */
#include "ParameterText.h"

#include <algorithm>

namespace wrenlow::render
{

using namespace parameters;

namespace
{
cli::PlainParameter plainParameter(const ParameterInfo& info)
{
    cli::PlainParameter p;
    p.id = info.id;
    p.minimum = info.minimum;
    p.maximum = info.maximum;
    p.unit = info.unit;
    switch (info.kind)
    {
    case ParameterKind::continuous:
        p.kind = cli::PlainParameter::Kind::number;
        break;
    case ParameterKind::toggle:
        p.kind = cli::PlainParameter::Kind::toggle;
        break;
    case ParameterKind::choice:
        p.kind = cli::PlainParameter::Kind::choice;
        // A choice's value is its position in divisionNames, so the third name gets 2.0;
        // reordering that array changes what a written index selects.
        for (size_t i = 0; i < divisionNames.size(); ++i)
            p.choices.emplace_back(divisionNames[i], static_cast<float>(i));
        break;
    }
    return p;
}
} // namespace

const ParameterInfo* findParameter(std::string_view id) noexcept
{
    const auto found = std::find_if(parameterTable.begin(), parameterTable.end(),
                                    [id](const ParameterInfo& info) { return id == info.id; });
    // The pointer is into parameterTable itself, so the caller must not free it.
    return found != parameterTable.end() ? &*found : nullptr;
}

std::vector<cli::PlainParameter> plainParameters()
{
    std::vector<cli::PlainParameter> all;
    for (const auto& info : parameterTable)
        all.push_back(plainParameter(info));
    return all;
}

cli::Expected<float> parsePlainValue(const ParameterInfo& info, std::string_view text)
{
    return cli::parsePlainValue(plainParameter(info), text);
}

cli::Expected<ParameterSetting> parseParameterSetting(std::string_view text)
{
    return cli::parseSetting(text, plainParameters());
}

} // namespace wrenlow::render
