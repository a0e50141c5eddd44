#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "processor/DelayTime.h"
#include "processor/TailLength.h"

namespace
{
std::atomic<float>* rawValue(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* value = tree.getRawParameterValue(id);
    jassert(value != nullptr);
    return value;
}

bool isOn(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed) > 0.5f;
}

float load(const std::atomic<float>* value) noexcept
{
    return value->load(std::memory_order_relaxed);
}
} // namespace

CalvenorDigitalDelayAudioProcessor::CalvenorDigitalDelayAudioProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", wrenlow::createParameterLayout()),
      timeParam(rawValue(apvts, wrenlow::ParamID::time)),
      syncParam(rawValue(apvts, wrenlow::ParamID::sync)),
      divisionParam(rawValue(apvts, wrenlow::ParamID::division)),
      feedbackParam(rawValue(apvts, wrenlow::ParamID::feedback)),
      spreadParam(rawValue(apvts, wrenlow::ParamID::spread)),
      modParam(rawValue(apvts, wrenlow::ParamID::mod)),
      wetParam(rawValue(apvts, wrenlow::ParamID::wet)),
      dryParam(rawValue(apvts, wrenlow::ParamID::dry)),
      bypassParam(rawValue(apvts, wrenlow::ParamID::bypass)),
      bypassParameter(dynamic_cast<juce::AudioParameterBool*>(apvts.getParameter(wrenlow::ParamID::bypass)))
{
    jassert(bypassParameter != nullptr);
}

CalvenorDigitalDelayAudioProcessor::~CalvenorDigitalDelayAudioProcessor() = default;

const juce::String CalvenorDigitalDelayAudioProcessor::getName() const
{
    return "Wrenlow";
}

void CalvenorDigitalDelayAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    engine.prepare(sampleRate, samplesPerBlock, getTotalNumOutputChannels());
}

void CalvenorDigitalDelayAudioProcessor::releaseResources()
{
    // The delay buffers stay allocated until the next prepareToPlay.
}

void CalvenorDigitalDelayAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

void CalvenorDigitalDelayAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, true);
}

std::optional<double> CalvenorDigitalDelayAudioProcessor::hostTempo() const
{
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                return *bpm;
    return std::nullopt;
}

void CalvenorDigitalDelayAudioProcessor::process(juce::AudioBuffer<float>& buffer, bool bypassedCall) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0)
        return;

    const auto syncOn = isOn(syncParam);
    const auto bypassed = bypassedCall || isOn(bypassParam);

    wrenlow::DelayTargets targets;
    targets.timeMs = wrenlow::resolveDelayTimeMs(load(timeParam), syncOn, load(divisionParam),
                                                 syncOn ? hostTempo() : std::nullopt);
    targets.feedback = load(feedbackParam) / 100.0f;
    targets.spread = load(spreadParam) / 100.0f;
    targets.mod = load(modParam) / 100.0f;
    targets.wet = load(wetParam) / 100.0f;
    targets.dry = bypassed ? 1.0f : load(dryParam) / 100.0f;
    targets.send = bypassed ? 0.0f : 1.0f;

    if (const auto level = engine.process(buffer, targets))
    {
        meterL.store(level->left, std::memory_order_relaxed);
        meterR.store(level->right, std::memory_order_relaxed);
        meterChannels.store(level->numChannels, std::memory_order_relaxed);
    }
}

double CalvenorDigitalDelayAudioProcessor::getTailLengthSeconds() const
{
    return wrenlow::tailLengthSeconds(load(feedbackParam));
}

bool CalvenorDigitalDelayAudioProcessor::acceptsMidi() const
{
    return false;
}

bool CalvenorDigitalDelayAudioProcessor::producesMidi() const
{
    return false;
}

bool CalvenorDigitalDelayAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* CalvenorDigitalDelayAudioProcessor::getBypassParameter() const
{
    return bypassParameter;
}

juce::AudioProcessorEditor* CalvenorDigitalDelayAudioProcessor::createEditor()
{
    return new CalvenorDigitalDelayAudioProcessorEditor(*this);
}

bool CalvenorDigitalDelayAudioProcessor::hasEditor() const
{
    return true;
}

// One unnamed program: presets live in the preset manager, not in the host's program list.
int CalvenorDigitalDelayAudioProcessor::getNumPrograms()
{
    return 1;
}

int CalvenorDigitalDelayAudioProcessor::getCurrentProgram()
{
    return 0;
}

void CalvenorDigitalDelayAudioProcessor::setCurrentProgram(int) {}

const juce::String CalvenorDigitalDelayAudioProcessor::getProgramName(int)
{
    return {};
}

void CalvenorDigitalDelayAudioProcessor::changeProgramName(int, const juce::String&) {}

void CalvenorDigitalDelayAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    if (const auto xml = apvts.copyState().createXml())
        copyXmlToBinary(*xml, destData);
}

void CalvenorDigitalDelayAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (const auto xml = getXmlFromBinary(data, sizeInBytes))
        if (xml->hasTagNameIgnoringNamespace(apvts.state.getType()))
            apvts.replaceState(juce::ValueTree::fromXml(*xml));

    ++presetChangeCounter;
}

bool CalvenorDigitalDelayAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();

    if (input.isDisabled() || output.isDisabled() || input != output)
        return false;

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CalvenorDigitalDelayAudioProcessor();
}
