// CPU cost of CalvenorDigitalDelayAudioProcessor::processBlock at 48 kHz in
// 512-frame stereo blocks. The figure to watch is the "cpu/frame" counter:
// thread CPU time per stereo sample frame.

#include "TestSignal.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstddef>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Settings
{
    float timeMs = 375.0f;
    float feedback = 50.0f;
    float spread = 0.0f;
    float mod = 0.0f;
    float wet = 30.0f;
    float dry = 100.0f;
    bool bypass = false;
};

const wrenlow::lv2host::StereoSignal& testSignal()
{
    static const auto signal =
        wrenlow::lv2host::makeTestSignal(sampleRate, static_cast<std::size_t>(20.0 * sampleRate));
    return signal;
}

void setPlain(wrenlow::processor::CalvenorDigitalDelayAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void processBlocks(benchmark::State& state, Settings settings)
{
    wrenlow::processor::CalvenorDigitalDelayAudioProcessor processor;
    setPlain(processor, wrenlow::parameters::ParamID::time, settings.timeMs);
    setPlain(processor, wrenlow::parameters::ParamID::feedback, settings.feedback);
    setPlain(processor, wrenlow::parameters::ParamID::spread, settings.spread);
    setPlain(processor, wrenlow::parameters::ParamID::mod, settings.mod);
    setPlain(processor, wrenlow::parameters::ParamID::wet, settings.wet);
    setPlain(processor, wrenlow::parameters::ParamID::dry, settings.dry);
    setPlain(processor, wrenlow::parameters::ParamID::bypass, settings.bypass ? 1.0f : 0.0f);

    processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const auto& input = testSignal();
    const auto numBlocks = input.size() / blockSize;
    std::size_t block = 0;

    // Each block is refilled from the signal (in place, the output would feed
    // back into itself); the copy is about 1 % of the time measured.
    for (auto _ : state)
    {
        const auto offset = block * blockSize;
        buffer.copyFrom(0, 0, input.left.data() + offset, blockSize);
        buffer.copyFrom(1, 0, input.right.data() + offset, blockSize);
        processor.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        benchmark::DoNotOptimize(buffer.getReadPointer(1));
        benchmark::ClobberMemory();
        block = (block + 1) % numBlocks;
    }

    // Rate counters divide by CPU time; inverted, that is seconds per frame.
    state.counters["cpu/frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Settings spreadAndModOn()
{
    Settings s;
    s.spread = 50.0f;
    s.mod = 50.0f;
    return s;
}

Settings spreadAndModOff()
{
    return Settings{};
}

Settings bypassed()
{
    auto s = spreadAndModOn();
    s.bypass = true;
    return s;
}
} // namespace

// Time 375 ms, feedback 50 %, wet 30 %, dry 100 % in every case.
BENCHMARK_CAPTURE(processBlocks, spread50_mod50, spreadAndModOn())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(processBlocks, spread0_mod0, spreadAndModOff())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(processBlocks, bypassed, bypassed())->Unit(benchmark::kMicrosecond);

// The parameter tree and the plug-in machinery expect JUCE's message manager.
int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
