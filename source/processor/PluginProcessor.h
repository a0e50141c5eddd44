#pragma once

#include "engine/DelayEngine.h"
#include "engine/OutputMeter.h"
#include "presets/CalvenorPresetManager.h"
#include "processor/LiveParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <optional>

namespace wrenlow::processor
{

class CalvenorDigitalDelayAudioProcessor final : public juce::AudioProcessor
{
public:
    // Makes the editor. The processor knows no editor of its own, so that
    // programs without a window (the renderer, the tests) link none; the
    // plug-in passes its web-view editor.
    using EditorFactory = juce::AudioProcessorEditor* (*)(CalvenorDigitalDelayAudioProcessor&);

    explicit CalvenorDigitalDelayAudioProcessor(EditorFactory editorFactory = nullptr);
    ~CalvenorDigitalDelayAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& newName) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState apvts;
    presets::CalvenorPresetManager presetManager;

    // Page language: 0 "en", 1 "fr", 2 "zh-Hans". Atomic because hosts may save
    // or restore state on a thread other than the page's.
    std::atomic<int> uiLanguage{0};

    // Written by the audio thread once per block, read by the editor.
    std::atomic<float> meterL{0.0f};
    std::atomic<float> meterR{0.0f};
    std::atomic<int> meterChannels{2};

    // Rises by one at the end of every state restore.
    std::atomic<int> presetChangeCounter{0};

private:
    void initializeFactoryPresets();
    juce::ValueTree withEveryParameter(juce::ValueTree tree) const;
    void process(juce::AudioBuffer<float>& buffer, bool bypassedCall) noexcept;
    std::optional<double> hostTempo() const;

    EditorFactory makeEditor;
    engine::DelayEngine engine;
    engine::OutputMeter meter;
    LiveParameters live;
    juce::AudioParameterBool* bypassParameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalvenorDigitalDelayAudioProcessor)
};

} // namespace wrenlow::processor
