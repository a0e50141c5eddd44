#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace wrenlow::test
{

// The processor's parameter with this ID, as a host finds it: by walking the
// processor's parameters. Fails the calling test when there is none.
inline juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ranged != nullptr && ranged->paramID == id)
            return ranged;
    ADD_FAILURE() << "no parameter " << id;
    return nullptr;
}

// Sets a parameter in its own units (ms, %, a choice's index, 0/1), the way a
// host does: normalised through the parameter's range, and announced to the
// host's listeners.
inline void setPlain(juce::AudioProcessor& processor, const juce::String& id, float plainValue)
{
    if (auto* parameter = findParameter(processor, id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
}

} // namespace wrenlow::test
