/*
 * Turns each row of the parameter table into the JUCE parameter object its kind calls for and adds
 * them in table order, which becomes the host's order.
 */
#include "processor/ParameterLayout.h"

#include "parameters/ParameterTable.h"

namespace wrenlow::processor
{

using namespace parameters;

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParameterInfo& info)
{
    const juce::ParameterID id{info.id, parameterVersionHint};

    switch (info.kind)
    {
    case ParameterKind::continuous:
        return std::make_unique<juce::AudioParameterFloat>(
            id, info.name,
            juce::NormalisableRange<float>(info.minimum, info.maximum, continuousStep, 1.0f, false),
            info.defaultValue, juce::AudioParameterFloatAttributes().withLabel(info.unit));

    case ParameterKind::toggle:
        // A bool parameter takes no range, so only the default is read from the row's numbers,
        // with anything above 0.5 meaning on.
        return std::make_unique<juce::AudioParameterBool>(id, info.name, info.defaultValue > 0.5f);

    case ParameterKind::choice:
    {
        // The stored value is an index into these names, so their order matters: a default of 1.0
        // selects the second.
        juce::StringArray choices;
        for (const auto* name : divisionNames)
            choices.add(name);
        return std::make_unique<juce::AudioParameterChoice>(id, info.name, choices,
                                                            static_cast<int>(info.defaultValue));
    }
    }

    // Reached only by a kind outside the cases above.
    jassertfalse;
    return {};
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : parameterTable)
        layout.add(makeParameter(info));
    return layout;
}

} // namespace wrenlow::processor
