#include "processor/PluginProcessor.h"

#include "engine/DelayTime.h"
#include "engine/TailLength.h"
#include "parameters/ParameterTable.h"
#include "presets/FactoryPresetDefs.h"
#include "processor/ParameterLayout.h"
#include "processor/StateFormat.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace wrenlow::processor
{

namespace
{
constexpr auto timeIndex = parameters::indexOf(parameters::ParamID::time);
constexpr auto syncIndex = parameters::indexOf(parameters::ParamID::sync);
constexpr auto divisionIndex = parameters::indexOf(parameters::ParamID::division);
constexpr auto feedbackIndex = parameters::indexOf(parameters::ParamID::feedback);
constexpr auto bypassIndex = parameters::indexOf(parameters::ParamID::bypass);

template <typename Predicate> void removeChildElementsWhere(juce::XmlElement& root, Predicate&& matches)
{
    for (auto* child = root.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (matches(*child))
            root.removeChildElement(child, true);
        child = next;
    }
}

void removeCustomStateElements(juce::XmlElement& root)
{
    removeChildElementsWhere(root, [](const juce::XmlElement& e)
                             { return e.getTagName().equalsIgnoreCase(customStateTag); });
}

// Makes a restored document fit for the parameter tree. A hand-edited
// project may give an element the same attribute twice: the tree would keep
// both and read the first while a save writes the last, so the project saved
// next would reopen with other values than were in force; only the first of
// each is kept. Text between elements, which a tree cannot hold (JUCE asserts
// on it), is dropped.
void tidyForTheTree(juce::XmlElement& element)
{
    element.deleteAllTextElements();
    juce::StringArray names, values;
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (names.contains(element.getAttributeName(i)))
            continue;
        names.add(element.getAttributeName(i));
        values.add(element.getAttributeValue(i));
    }
    if (names.size() != element.getNumAttributes())
    {
        element.removeAllAttributes();
        for (int i = 0; i < names.size(); ++i)
            element.setAttribute(names[i], values[i]);
    }

    for (auto* child : element.getChildIterator())
        tidyForTheTree(*child);
}

// An earlier LV2 build wrote the host's on/off switch into "bypass": that
// value is the host's to restore (through lv2:enabled), not the parameter's,
// which keeps its present value as if it had not been saved.
void forgetTheMirroredOnOffSwitch(juce::XmlElement& root)
{
    removeChildElementsWhere(root, [](const juce::XmlElement& e)
                             { return e.getStringAttribute("id") == parameters::ParamID::bypass; });
}

// The plug-in never writes a document type, and the entities one declares
// are all a reader would get from it (one that expanded into itself crashed
// a host opening its project): a state that declares one is unreadable. The
// search runs over the whole blob: its binary header cannot spell the words.
bool declaresADocumentType(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    static constexpr char doctype[] = "<!doctype";
    const auto* begin = static_cast<const char*>(data);
    const auto* end = begin + sizeInBytes;
    const auto sameLetter = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
    return std::search(begin, end, std::begin(doctype), std::end(doctype) - 1, sameLetter) != end;
}
} // namespace

// A restored tree that lacks a parameter's element would reset that parameter
// to its default (the tree adds an empty element for it); a missing element
// means "not saved", so the parameter keeps its value instead. So does an
// element whose value is not a finite number.
juce::ValueTree CalvenorDigitalDelayAudioProcessor::withEveryParameter(juce::ValueTree tree) const
{
    static const juce::Identifier paramType{"PARAM"}, idProperty{"id"}, valueProperty{"value"};

    for (const auto* parameter : getParameters())
    {
        const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        const auto present = ranged->convertFrom0to1(ranged->getValue());

        // The tree applies every child that names the parameter, in order, so
        // each of them is checked. "nan" or "inf" in a damaged project counts
        // as not saved, too.
        bool named = false;
        for (auto child : tree)
        {
            if (child.getProperty(idProperty).toString() != id)
                continue;
            named = true;
            if (child.hasProperty(valueProperty) &&
                !std::isfinite(static_cast<double>(child.getProperty(valueProperty))))
                child.setProperty(valueProperty, present, nullptr);
        }
        if (!named)
            tree.appendChild(juce::ValueTree(paramType, {{idProperty, id}, {valueProperty, present}}),
                             nullptr);
    }
    return tree;
}

CalvenorDigitalDelayAudioProcessor::CalvenorDigitalDelayAudioProcessor(EditorFactory editorFactory)
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "Parameters", createParameterLayout()), presetManager(apvts, "Wrenlow"),
      makeEditor(editorFactory), live(apvts), bypassParameter(dynamic_cast<juce::AudioParameterBool*>(
                                                  apvts.getParameter(parameters::ParamID::bypass)))
{
    jassert(bypassParameter != nullptr);
    initializeFactoryPresets();
}

void CalvenorDigitalDelayAudioProcessor::initializeFactoryPresets()
{
    presetManager.installFactoryPresets(presets::makeFactoryPresetDefs(apvts));
}

CalvenorDigitalDelayAudioProcessor::~CalvenorDigitalDelayAudioProcessor() = default;

const juce::String CalvenorDigitalDelayAudioProcessor::getName() const
{
    return "Wrenlow";
}

void CalvenorDigitalDelayAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    engine.prepare({sampleRate, static_cast<juce::uint32>(juce::jmax(1, samplesPerBlock)),
                    static_cast<juce::uint32>(juce::jmax(1, getTotalNumOutputChannels()))});
    meter.prepare(sampleRate);
}

void CalvenorDigitalDelayAudioProcessor::releaseResources()
{
    // The delay buffers stay allocated until the next prepareToPlay.
}

void CalvenorDigitalDelayAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    process(buffer, false);
}

void CalvenorDigitalDelayAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer,
                                                              juce::MidiBuffer&)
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

    const auto syncOn = live.isOn(syncIndex);
    const auto bypassed = bypassedCall || live.isOn(bypassIndex);

    engine::DelayTargets targets;
    live.writeTargets(targets);
    targets.timeMs = engine::resolveDelayTimeMs(live.load(timeIndex), syncOn, live.load(divisionIndex),
                                                syncOn ? hostTempo() : std::nullopt);
    if (bypassed)
    {
        targets.dry = 1.0f;
        targets.send = 0.0f;
    }

    const juce::dsp::AudioBlock<float> block(buffer);
    engine.process(block, targets);

    const auto level = meter.measure(block);
    meterL.store(level.left, std::memory_order_relaxed);
    meterR.store(level.right, std::memory_order_relaxed);
    meterChannels.store(level.numChannels, std::memory_order_relaxed);
}

double CalvenorDigitalDelayAudioProcessor::getTailLengthSeconds() const
{
    // Asked from any thread; a feedback that is not a number counts as the most.
    const auto feedback = live.raw(feedbackIndex);
    return engine::tailLengthSeconds(std::isfinite(feedback) ? feedback : 100.0f);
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
    return makeEditor != nullptr ? makeEditor(*this) : nullptr;
}

bool CalvenorDigitalDelayAudioProcessor::hasEditor() const
{
    return makeEditor != nullptr;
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

// The blob is JUCE's standard XML wrapper: "VC2!", the text length, the
// parameter tree as one line of XML carrying the page language and the
// current preset name, and a zero byte.
void CalvenorDigitalDelayAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    apvts.state.setProperty(uiLanguageProperty, languageCode(uiLanguage.load()), nullptr);

    const auto xml = apvts.copyState().createXml();
    if (xml == nullptr)
        return;

    if (presetManager.customStateGetter)
    {
        const auto custom = presetManager.customStateGetter();
        if (!custom.isVoid())
        {
            // A restored blob's element is kept in the tree; the fresh value replaces it
            // rather than standing behind a stale copy that the next restore would read.
            removeCustomStateElements(*xml);
            xml->createNewChildElement(customStateTag)
                ->setAttribute("data", juce::JSON::toString(custom, false));
        }
    }

    xml->setAttribute(currentPresetAttribute, presetManager.getCurrentPresetName());
    xml->setAttribute(stateVersionAttribute, stateVersion);
    copyXmlToBinary(*xml, destData);
}

void CalvenorDigitalDelayAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    if (const auto xml =
            declaresADocumentType(data, sizeInBytes) ? nullptr : getXmlFromBinary(data, sizeInBytes))
    {
        tidyForTheTree(*xml);
        if (wrapperType == wrapperType_LV2 && !xml->hasAttribute(stateVersionAttribute))
            forgetTheMirroredOnOffSwitch(*xml);
        if (xml->getTagName().equalsIgnoreCase(apvts.state.getType().toString()))
            apvts.replaceState(withEveryParameter(juce::ValueTree::fromXml(*xml)));

        if (presetManager.customStateSetter)
        {
            for (const auto* child : xml->getChildIterator())
            {
                if (child->getTagName().equalsIgnoreCase(customStateTag))
                {
                    const auto text = child->getStringAttribute("data");
                    if (text.isNotEmpty())
                        presetManager.customStateSetter(juce::JSON::fromString(text));
                    break;
                }
            }
        }

        presetManager.setCurrentPresetName(
            xml->hasAttribute(currentPresetAttribute)
                ? xml->getStringAttribute(currentPresetAttribute)
                : juce::String(presets::CalvenorPresetManager::defaultPresetName));
    }

    // Even an unreadable blob leaves the live tree's language (from the last save) in force.
    const auto& language = apvts.state.getProperty(uiLanguageProperty);
    if (!language.isVoid())
        uiLanguage.store(languageIndex(language.toString()));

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

} // namespace wrenlow::processor
