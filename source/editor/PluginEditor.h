#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class CalvenorDigitalDelayAudioProcessor;

// The plug-in window: a fixed 700 × 196 panel. Until the page-based interface
// lands it shows the host-style generic controls, scrollable.
class CalvenorDigitalDelayAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    static constexpr int width = 700;
    static constexpr int height = 196;

    explicit CalvenorDigitalDelayAudioProcessorEditor(CalvenorDigitalDelayAudioProcessor& owner);
    ~CalvenorDigitalDelayAudioProcessorEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::GenericAudioProcessorEditor controls;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalvenorDigitalDelayAudioProcessorEditor)
};
