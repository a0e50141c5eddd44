/*
 * Drives a processor offline as a host would: the constructor sets it up, set and get work on its
 * parameters, and run pushes whole signals through it block by block. impulse makes test input and
 * peaks finds where the output rises above a threshold, so echo positions can be checked as sample
 * indices. The processor lives as long as the rig and run does not prepare it again, so a later
 * run continues from the state the earlier one left.
 */
#pragma once

#include "parameters/ParameterTable.h"
#include "processor/PluginProcessor.h"
#include "support/FixedTempoPlayHead.h"
#include "support/ParameterSetting.h"

#include <vector>

namespace wrenlow::test
{

using presets::CalvenorPresetManager;
using processor::CalvenorDigitalDelayAudioProcessor;
namespace ParamID = parameters::ParamID;

using Channels = std::vector<std::vector<float>>;

// Owns a processor configured the way a host would configure it.
struct ProcessorRig
{
    explicit ProcessorRig(int numChannels = 2, double rate = 48000.0, int blockSize = 512,
                          CalvenorDigitalDelayAudioProcessor::EditorFactory editorFactory = nullptr)
        : sampleRate(rate), maxBlock(blockSize), processor(editorFactory)
    {
        // Any count other than 1 gives stereo; input and output get the same layout.
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor.setBusesLayout({{set}, {set}});
        processor.setRateAndBufferSizeDetails(rate, blockSize);
        // Comes last, so that the processor prepares with the layout, rate and block size set
        // above.
        processor.prepareToPlay(rate, blockSize);
    }

    // Sets a parameter in plain units, as a host would (through its normalised value).
    void set(const char* id, float plainValue) { setPlain(processor, id, plainValue); }

    float get(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }

    // Runs the input through the processor in blocks and returns the output.
    Channels run(const Channels& input, int blockSize = 512, bool bypassedCall = false)
    {
        // The input needs at least one channel, and the first one sets the length: the others must
        // be no shorter.
        const auto numChannels = static_cast<int>(input.size());
        const auto length = static_cast<int>(input.front().size());
        Channels output(input.size(), std::vector<float>((size_t)length));
        juce::AudioBuffer<float> buffer(numChannels, blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < length; start += blockSize)
        {
            // The last block may be short: 1200 samples in blocks of 512 run as 512, 512 and 176.
            // blockSize must be at least 1 for the loop to advance.
            const auto n = std::min(blockSize, length - start);
            // The buffer takes the exact block length, since the processor reads the sample count
            // from it. The final true lets a shorter block reuse the memory already allocated.
            buffer.setSize(numChannels, n, false, false, true);
            for (int c = 0; c < numChannels; ++c)
                buffer.copyFrom(c, 0, input[(size_t)c].data() + start, n);

            if (bypassedCall)
                processor.processBlockBypassed(buffer, midi);
            else
                processor.processBlock(buffer, midi);

            for (int c = 0; c < numChannels; ++c)
                std::copy_n(buffer.getReadPointer(c), n, output[(size_t)c].data() + start);
        }
        return output;
    }

    double sampleRate;
    int maxBlock;
    CalvenorDigitalDelayAudioProcessor processor;
};

inline Channels impulse(int numChannels, int length, int at = 0, float amplitude = 1.0f)
{
    // Each channel gets the same single sample; at must lie from 0 to length - 1.
    Channels channels((size_t)numChannels, std::vector<float>((size_t)length, 0.0f));
    for (auto& c : channels)
        c[(size_t)at] = amplitude;
    return channels;
}

// Indices of samples whose magnitude exceeds the threshold.
inline std::vector<int> peaks(const std::vector<float>& samples, float threshold = 1.0e-3f)
{
    std::vector<int> found;
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > threshold)
            found.push_back(static_cast<int>(i));
    return found;
}

} // namespace wrenlow::test
