// For the durable-write tests: a second process of the plug-in's preset
// library, in the HOME it is given, saving one name over and over.
//
//   wrenlow-preset-saver NAME VALUE COUNT
//
// Sets every preset parameter to VALUE (normalised), saves it once as
// "NAME VALUE" for reference, then COUNT times as NAME.
#include "processor/PluginProcessor.h"

#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::cerr << "usage: wrenlow-preset-saver NAME VALUE COUNT\n";
        return 2;
    }
    const juce::String name{argv[1]};
    const juce::String value{argv[2]};
    const int count = std::atoi(argv[3]);

    const juce::ScopedJuceInitialiser_GUI juce;
    wrenlow::processor::CalvenorDigitalDelayAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
        if (parameter != processor.getBypassParameter())
            parameter->setValueNotifyingHost(value.getFloatValue());

    if (!processor.presetManager.savePreset(name + " " + value))
        return 1;
    for (int i = 0; i < count; ++i)
        if (!processor.presetManager.savePreset(name))
            return 1;
    return 0;
}
