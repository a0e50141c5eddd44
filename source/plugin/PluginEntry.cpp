// The plug-in's entry point, compiled into each format (VST3, LV2, AU,
// Standalone): the processor with the web-view editor.

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new wrenlow::processor::CalvenorDigitalDelayAudioProcessor(&wrenlow::editor::createEditor);
}
