#pragma once

#include "processor/PluginProcessor.h"
#include "support/TemporaryHome.h"

#include <iosfwd>
#include <memory>
#include <string>

namespace wrenlow::fuzz
{

using presets::CalvenorPresetManager;
using processor::CalvenorDigitalDelayAudioProcessor;

// One plug-in instance for a whole fuzzing run, in a home folder of its own
// (its preset library lives there), with the checks every input must pass.
// A failed check prints what broke and aborts, which libFuzzer reports as a
// finding and saves the input for.
class FuzzedInstance
{
public:
    FuzzedInstance();
    ~FuzzedInstance();

    FuzzedInstance(const FuzzedInstance&) = delete;
    FuzzedInstance& operator=(const FuzzedInstance&) = delete;

    CalvenorDigitalDelayAudioProcessor& processor() noexcept { return *instance; }
    CalvenorPresetManager& presets() noexcept { return instance->presetManager; }
    const juce::File& homeFolder() const noexcept { return home.path(); }

    // Every parameter finite and inside its range, as the host and the
    // engine see it.
    void requireParametersInRange() const;

    // Starts the engine afresh and runs a few blocks of a finite signal
    // through it: every output sample must be finite.
    void requireFiniteOutput();

private:
    wrenlow::test::TemporaryHome home;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    std::unique_ptr<CalvenorDigitalDelayAudioProcessor> instance;
    juce::AudioBuffer<float> buffer;
    std::streambuf* silencedLog = nullptr;
};

// Prints the reason to the standard error stream and aborts.
[[noreturn]] void fail(const std::string& what);

} // namespace wrenlow::fuzz
