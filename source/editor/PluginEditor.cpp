#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

CalvenorDigitalDelayAudioProcessorEditor::CalvenorDigitalDelayAudioProcessorEditor(
    CalvenorDigitalDelayAudioProcessor& owner)
    : AudioProcessorEditor(owner), controls(owner)
{
    viewport.setViewedComponent(&controls, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    setResizable(false, false);
    setSize(width, height);
}

CalvenorDigitalDelayAudioProcessorEditor::~CalvenorDigitalDelayAudioProcessorEditor() = default;

void CalvenorDigitalDelayAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void CalvenorDigitalDelayAudioProcessorEditor::resized()
{
    viewport.setBounds(getLocalBounds());
    controls.setSize(getWidth() - viewport.getScrollBarThickness(), controls.getHeight());
}
