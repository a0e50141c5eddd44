#pragma once

#include "presets/CalvenorPresetManager.h"
#include "processor/DelayEngine.h"
#include "processor/Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

class CalvenorDigitalDelayAudioProcessor final : public juce::AudioProcessor
{
public:
    CalvenorDigitalDelayAudioProcessor();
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

    static constexpr const auto& subdivisionFactors = wrenlow::subdivisionFactors;

    juce::AudioProcessorValueTreeState apvts;
    CalvenorPresetManager presetManager;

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

    wrenlow::DelayEngine engine;

    // Live plain values of the parameters, read lock-free on the audio thread.
    // A host can put NaN or an infinity into a parameter: the audio thread then
    // keeps using the last finite value it read.
    class FiniteParameter
    {
    public:
        explicit FiniteParameter(std::atomic<float>* raw) noexcept : value(raw), lastFinite(raw->load()) {}

        float load() noexcept
        {
            const auto v = value->load(std::memory_order_relaxed);
            if (std::isfinite(v))
                lastFinite = v;
            return lastFinite;
        }

        bool isOn() noexcept { return load() > 0.5f; }

        // For other threads: the value as it stands, finite or not.
        float raw() const noexcept { return value->load(std::memory_order_relaxed); }

    private:
        std::atomic<float>* value;
        float lastFinite; // audio thread only
    };

    FiniteParameter timeParam;
    FiniteParameter syncParam;
    FiniteParameter divisionParam;
    FiniteParameter feedbackParam;
    FiniteParameter spreadParam;
    FiniteParameter modParam;
    FiniteParameter wetParam;
    FiniteParameter dryParam;
    FiniteParameter bypassParam;
    juce::AudioParameterBool* bypassParameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalvenorDigitalDelayAudioProcessor)
};
