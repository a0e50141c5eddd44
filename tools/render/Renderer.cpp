/*
 * Renders one input through the plug-in's processor block by block and builds the processors that
 * do it. The input is opened first because its channel count and sample rate decide how the
 * processor is laid out and prepared. The processor then comes from a ProcessorSource, so the
 * caller picks the thread, and a guard's destructor hands it back. Errors travel up as values: a
 * step that fails returns early, and the commit at the end is reached only when every block has
 * been processed and written.
 */
#include "Renderer.h"

#include "DemoSignal.h"
#include "InputSignal.h"
#include "OutputFile.h"
#include "PresetLoading.h"

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <filesystem>
#include <system_error>

namespace wrenlow::render
{

namespace
{
// The host's transport as far as the processor can see it: a steady tempo
// and a position that moves with the rendered samples.
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead(double bpm) : tempo(bpm) {}

    void setPosition(juce::int64 samples, double sampleRate) noexcept
    {
        timeInSamples = samples;
        rate = sampleRate;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(tempo);
        info.setTimeSignature(TimeSignature{});
        info.setIsPlaying(true);
        info.setTimeInSamples(timeInSamples);
        info.setTimeInSeconds(static_cast<double>(timeInSamples) / rate);
        // Quarter notes since the start: sample 48000 at 48000 Hz and 120 BPM is 1 second, so 1 *
        // 120 / 60 = 2. The tempo never changes, so one multiplication holds for any position.
        info.setPpqPosition(static_cast<double>(timeInSamples) / rate * tempo / 60.0);
        return info;
    }

private:
    double tempo;
    juce::int64 timeInSamples = 0;
    // Nonzero from the start, so that a position asked for before the first setPosition() still
    // divides by a usable rate.
    double rate = 48000.0;
};

cli::Expected<std::unique_ptr<InputSignal>> openInput(const RenderJob& job)
{
    if (job.inputPath.empty())
        return makeBufferInput(makeDemoSignal(), demoSampleRate);
    return openInputFile(job.inputPath);
}

// Rendering into the input would replace the only copy of it, so refuse
// whatever spelling of the path (links, "..") leads to the same file.
std::optional<std::string> checkOutputIsNotInput(const RenderJob& job)
{
    if (job.inputPath.empty())
        return std::nullopt;

    std::error_code error;
    // The error_code overload makes an output that does not exist yet give false instead of an
    // exception.
    if (job.inputPath == job.outputPath || std::filesystem::equivalent(job.inputPath, job.outputPath, error))
        return "output '" + job.outputPath + "' is the input file; choose another output path";
    return std::nullopt;
}

cli::Expected<ProcessorPointer> createProcessor(int numChannels, double sampleRate, int blockSize)
{
    // The processor alone: an offline render opens no window.
    ProcessorPointer processor = std::make_unique<wrenlow::processor::CalvenorDigitalDelayAudioProcessor>();

    const auto channelSet =
        numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(channelSet);
    layout.outputBuses.add(channelSet);
    if (!processor->setBusesLayout(layout))
        return cli::Error{"the processor does not accept " + std::to_string(numChannels) + " channels"};

    // Both calls come before prepareToPlay(), so that it can already see offline mode, rate and
    // block size through the processor's getters; JUCE does not store them in prepareToPlay()
    // itself. blockSize is the largest block render() will pass.
    processor->setNonRealtime(true);
    processor->setRateAndBufferSizeDetails(sampleRate, blockSize);
    processor->prepareToPlay(sampleRate, blockSize);
    return processor;
}

juce::RangedAudioParameter* findProcessorParameter(juce::AudioProcessor& processor, const std::string& id)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == juce::String(id))
                return ranged;
    return nullptr;
}

// Sets each value the way a host automates a parameter, so the processor
// cannot tell the renderer from a DAW.
std::optional<std::string> applySettings(juce::AudioProcessor& processor,
                                         const std::vector<ParameterSetting>& settings)
{
    // An unknown ID stops the loop with the earlier settings already applied; makeProcessor() then
    // drops the whole processor, so no half-set one gets out.
    for (const auto& setting : settings)
    {
        auto* parameter = findProcessorParameter(processor, setting.id);
        if (parameter == nullptr)
            return "the processor has no parameter '" + setting.id + "'";

        parameter->beginChangeGesture();
        // setting.value is in the parameter's own units, while JUCE's host side works in 0..1: on
        // a linear range of 0 to 200, a value of 50 is sent as 0.25.
        parameter->setValueNotifyingHost(parameter->convertTo0to1(setting.value));
        parameter->endChangeGesture();
    }
    return std::nullopt;
}

juce::int64 tailLengthInSamples(const juce::AudioProcessor& processor, double sampleRate)
{
    const auto seconds = processor.getTailLengthSeconds();
    // The negated comparison makes NaN end here too. An endless tail counts as none, since the
    // render loop needs a finite length.
    if (!(seconds > 0.0) || !std::isfinite(seconds))
        return 0;
    // Rounded up to keep a last partial sample: 0.50001 s at 48000 Hz is 24000.48, so 24001.
    return static_cast<juce::int64>(std::ceil(seconds * sampleRate));
}

// Gives the processor back to where it was made, on every way out of render().
class BorrowedProcessor
{
public:
    BorrowedProcessor(ProcessorPointer p, const ProcessorSource& source)
        : processor(std::move(p)), processors(source)
    {
    }
    ~BorrowedProcessor() { processors.dispose(std::move(processor)); }

    BorrowedProcessor(const BorrowedProcessor&) = delete;
    BorrowedProcessor& operator=(const BorrowedProcessor&) = delete;

    juce::AudioProcessor& operator*() const noexcept { return *processor; }

private:
    ProcessorPointer processor;
    // Held by reference, so the source has to outlive this object.
    const ProcessorSource& processors;
};
} // namespace

RenderJob singleJob(const RenderOptions& options)
{
    return {options.useDemoInput ? std::string() : options.inputPath, options.outputPath,
            options.outputFormat};
}

cli::Expected<ProcessorPointer> makeProcessor(const RenderOptions& options, int numChannels,
                                              double sampleRate)
{
    auto created = createProcessor(numChannels, sampleRate, options.blockSize);
    if (!created.ok())
        return created;
    auto& processor = *created.value();

    if (options.preset)
        if (auto problem = loadPreset(processor, *options.preset))
            return cli::Error{*problem};

    if (auto problem = applySettings(processor, options.settings))
        return cli::Error{*problem};
    return created;
}

ProcessorSource processorsOnThisThread(const RenderOptions& options)
{
    // The returned function keeps a reference to options, so options must live as long as it is
    // used. In the short form of render() the temporary source lasts until the call returns.
    return {[&options](int numChannels, double sampleRate)
            { return makeProcessor(options, numChannels, sampleRate); },
            [](ProcessorPointer processor) { processor.reset(); }};
}

cli::Expected<RenderSummary> render(const RenderOptions& options, const ProgressCallback& progress)
{
    return render(options, singleJob(options), processorsOnThisThread(options), progress);
}

cli::Expected<RenderSummary> render(const RenderOptions& options, const RenderJob& job,
                                    const ProcessorSource& processors, const ProgressCallback& progress)
{
    auto opened = openInput(job);
    if (!opened.ok())
        return cli::Error{opened.error()};
    auto& input = *opened.value();

    if (auto problem = checkOutputIsNotInput(job))
        return cli::Error{*problem};

    RenderSummary summary;
    summary.numChannels = input.numChannels();
    summary.sampleRate = input.sampleRate();

    // Declared before the processor so that it outlives it.
    std::optional<FixedTempoPlayHead> playHead;

    // Before the output is created, so that a preset that cannot be loaded
    // leaves an earlier render in place.
    auto made = processors.make(summary.numChannels, summary.sampleRate);
    if (!made.ok())
        return cli::Error{made.error()};
    const BorrowedProcessor borrowed(std::move(made).value(), processors);
    auto& processor = *borrowed;

    if (options.tempoBpm)
    {
        playHead.emplace(*options.tempoBpm);
        processor.setPlayHead(&*playHead);
    }

    auto output = OutputFile::create(job.outputPath, job.format, summary.sampleRate, summary.numChannels);
    if (!output.ok())
        return cli::Error{output.error()};
    const auto inputLength = input.lengthInSamples();
    summary.tailSamples = options.appendTail ? tailLengthInSamples(processor, summary.sampleRate) : 0;
    summary.numSamples = inputLength + summary.tailSamples;

    juce::AudioBuffer<float> block(summary.numChannels, options.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 position = 0; position < summary.numSamples;)
    {
        // With blocks of 512, an input of 1000 samples and a tail of 100, the counts are 512, 512
        // and 76: the last block is cut short, not padded, so exactly 1100 samples are written.
        const auto count =
            static_cast<int>(std::min<juce::int64>(options.blockSize, summary.numSamples - position));
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), summary.numChannels, count);

        // In that example the second block has 488 input samples left and the third -24, which the
        // limit turns into 0. The clear leaves silence after the input, and that silence drives
        // the tail out of the processor.
        const auto fromInput = static_cast<int>(juce::jlimit<juce::int64>(0, count, inputLength - position));
        view.clear();
        if (fromInput > 0 && !input.read(view, fromInput, position))
            return cli::Error{"cannot read the input at sample " + std::to_string(position)};

        if (playHead)
            playHead->setPosition(position, summary.sampleRate);

        if (options.bypass)
            processor.processBlockBypassed(view, midi);
        else
            processor.processBlock(view, midi);

        if (!output.value()->write(view, count))
            return cli::Error{"cannot write '" + job.outputPath + "' (disk full?)"};

        position += count;
        // position has already advanced, so the last call reports exactly 1. An empty render skips
        // the loop, so nothing divides by zero.
        if (progress)
            progress(static_cast<double>(position) / static_cast<double>(summary.numSamples));
    }

    processor.releaseResources();
    // Drops the pointer while the play head still exists. Early returns skip this and rely on the
    // declaration order above.
    processor.setPlayHead(nullptr);

    if (auto problem = output.value()->commit())
        return cli::Error{*problem};
    summary.clippedSamples = output.value()->clippedSamples();
    return summary;
}

} // namespace wrenlow::render
