/*
 * Keeps one plug-in instance alive in a temporary home folder across many inputs and checks it
 * after each. The constructor sets up the home, JUCE and the processor in that order, then mutes
 * std::cerr. requireParametersInRange() only reads values, while requireFiniteOutput() restarts
 * the engine and pushes a tone through it. Both end the process through fail() at the first bad
 * value.
 */
#include "FuzzedInstance.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace wrenlow::fuzz
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocks = 3;

// Where the home goes: a RAM disk when there is one, since a preset input
// writes and flushes files.
juce::File homeParent()
{
    const juce::File shm{"/dev/shm"};
    return shm.isDirectory() && shm.hasWriteAccess() ? shm
                                                     : juce::File::getSpecialLocation(juce::File::tempDirectory);
}

// The preset library logs a line per load; millions of them would only slow
// the run. Findings are printed by fail(), which writes past this.
class NullBuffer final : public std::streambuf
{
protected:
    // Reports success for any character, the end-of-file value included, so writing to std::cerr
    // never puts it in a failed state.
    int overflow(int c) override { return traits_type::not_eof(c); }
};
NullBuffer nullBuffer;
} // namespace

void fail(const std::string& what)
{
    std::fprintf(stderr, "wrenlow-fuzz: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

FuzzedInstance::FuzzedInstance()
    : home(homeParent()), juce(std::make_unique<juce::ScopedJuceInitialiser_GUI>()),
      instance(std::make_unique<CalvenorDigitalDelayAudioProcessor>()), buffer(2, blockSize)
{
    silencedLog = std::cerr.rdbuf(&nullBuffer);
    instance->setPlayConfigDetails(2, 2, sampleRate, blockSize);
}

FuzzedInstance::~FuzzedInstance()
{
    // The processor goes while JUCE is still initialised, and std::cerr gets its own buffer back
    // last, so teardown messages stay muted. The home folder is a member and outlives this body.
    instance.reset();
    juce.reset();
    std::cerr.rdbuf(silencedLog);
}

void FuzzedInstance::requireParametersInRange() const
{
    for (auto* parameter : instance->getParameters())
    {
        const auto id = [&] { return parameter->getName(64).toStdString(); };
        const auto normalised = parameter->getValue();
        // The isfinite test is needed because NaN is neither below 0 nor above 1 and would pass
        // both comparisons.
        if (!std::isfinite(normalised) || normalised < 0.0f || normalised > 1.0f)
            fail(id() + ": normalised value " + std::to_string(normalised));

        if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
        {
            // This is the separately stored plain value, so a correct normalised value does not
            // prove it correct.
            const auto* raw = instance->apvts.getRawParameterValue(ranged->getParameterID());
            const auto plain = raw->load();
            const auto& range = ranged->getNormalisableRange();
            if (!std::isfinite(plain) || plain < range.start || plain > range.end)
                fail(id() + ": plain value " + std::to_string(plain));
        }
    }
}

void FuzzedInstance::requireFiniteOutput()
{
    instance->releaseResources();
    instance->prepareToPlay(sampleRate, blockSize);

    juce::MidiBuffer midi;
    // Counts on across blocks: block 1 starts at sample 256, so the tone does not jump at a block
    // edge.
    int sample = 0;
    for (int block = 0; block < blocks; ++block)
    {
        // A full-scale tone, different on each side.
        for (int i = 0; i < blockSize; ++i, ++sample)
        {
            const auto phase = juce::MathConstants<double>::twoPi * sample / sampleRate;
            buffer.setSample(0, i, static_cast<float>(std::sin(440.0 * phase)));
            buffer.setSample(1, i, static_cast<float>(std::sin(660.0 * phase)));
        }
        instance->processBlock(buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (!std::isfinite(buffer.getSample(channel, i)))
                    fail("non-finite output in block " + std::to_string(block) + ", channel " +
                         std::to_string(channel) + ", sample " + std::to_string(i));
    }
}

} // namespace wrenlow::fuzz
