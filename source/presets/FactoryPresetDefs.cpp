/*
 * Turns the factory table, written in milliseconds and percent, into the normalised values that
 * preset files hold. Each row passes through the conversion of the live parameters, so the results
 * follow their actual ranges. The parameters must therefore exist in the tree before
 * makeFactoryPresetDefs runs.
 */
#include "presets/FactoryPresetDefs.h"

#include "parameters/FactoryPresetTable.h"
#include "parameters/ParameterTable.h"

namespace wrenlow::presets
{

using parameters::factoryPresetTable;
namespace ParamID = parameters::ParamID;

namespace
{
// The "1/8" a non-synced preset keeps, so switching sync on later gives a
// sensible division.
constexpr int unsyncedDivisionIndex = 1;

// The index comes from the choice parameter's own texts, so the table has to spell a division
// exactly as they do; an unknown text gives -1.
int divisionIndexOf(juce::AudioProcessorValueTreeState& parameters, const char* division)
{
    if (division == nullptr)
        return unsyncedDivisionIndex;

    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(parameters.getParameter(ParamID::division));
    jassert(choice != nullptr);
    return choice != nullptr ? choice->choices.indexOf(division) : -1;
}
} // namespace

std::vector<CalvenorPresetManager::FactoryPresetDef>
makeFactoryPresetDefs(juce::AudioProcessorValueTreeState& parameters)
{
    const auto normalised = [&parameters](const char* id, float plain)
    { return parameters.getParameter(id)->convertTo0to1(plain); };

    std::vector<CalvenorPresetManager::FactoryPresetDef> definitions;
    definitions.reserve(factoryPresetTable.size());

    for (const auto& row : factoryPresetTable)
    {
        CalvenorPresetManager::FactoryPresetDef def;
        def.name = row.name;
        def.values[ParamID::time] = normalised(ParamID::time, row.timeMs);
        // A toggle's 0 and 1 are already normalised. Synced rows keep their time as well, ready
        // for when sync is switched off.
        def.values[ParamID::sync] = row.division != nullptr ? 1.0f : 0.0f;
        // With the twelve entries of divisionNames as choices, "1/8D" is index 4 and is stored as
        // 4/11, about 0.364.
        def.values[ParamID::division] =
            normalised(ParamID::division, static_cast<float>(divisionIndexOf(parameters, row.division)));
        def.values[ParamID::feedback] = normalised(ParamID::feedback, row.feedback);
        def.values[ParamID::spread] = normalised(ParamID::spread, row.spread);
        def.values[ParamID::mod] = normalised(ParamID::mod, row.mod);
        def.values[ParamID::wet] = normalised(ParamID::wet, row.wet);
        def.values[ParamID::dry] = normalised(ParamID::dry, row.dry);
        definitions.push_back(std::move(def));
    }
    return definitions;
}

} // namespace wrenlow::presets
