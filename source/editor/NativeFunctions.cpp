#include "editor/NativeFunctions.h"

#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "processor/UiLanguage.h"

namespace wrenlow
{

namespace
{

using Editor = CalvenorDigitalDelayAudioProcessorEditor;
using NativeFunction = juce::WebBrowserComponent::NativeFunction;
using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
using Arguments = juce::Array<juce::var>;

CalvenorPresetManager& presetsOf(Editor* editor)
{
    return editor->getProcessor().presetManager;
}

// A preset function that takes a name: no argument answers false, and any
// value given is taken as its text.
template <bool (*operation)(CalvenorPresetManager&, const juce::String&)>
NativeFunction namedPresetFunction(Editor& editor)
{
    return [target = &editor](const Arguments& args, Completion done)
    { done(!args.isEmpty() && operation(presetsOf(target), args[0].toString())); };
}

bool savePreset(CalvenorPresetManager& presets, const juce::String& name)
{
    return presets.savePreset(name);
}

bool loadPreset(CalvenorPresetManager& presets, const juce::String& name)
{
    return presets.loadPresetByName(name);
}

bool deletePreset(CalvenorPresetManager& presets, const juce::String& name)
{
    return presets.deletePresetByName(name);
}

bool isFactoryPreset(CalvenorPresetManager& presets, const juce::String& name)
{
    return presets.isFactoryPreset(name);
}

NativeFunction savePresetWithDialog(Editor& editor)
{
    return [target = &editor](const Arguments& args, Completion done)
    { target->savePresetWithDialog(args, std::move(done)); };
}

NativeFunction loadPresetFromFile(Editor& editor)
{
    return [target = &editor](const Arguments&, Completion done)
    { target->loadPresetFromFile(std::move(done)); };
}

NativeFunction getPresetList(Editor& editor)
{
    return [target = &editor](const Arguments&, Completion done)
    {
        Arguments names;
        for (const auto& name : presetsOf(target).getPresetList())
            names.add(name);
        done(names);
    };
}

NativeFunction getCurrentPreset(Editor& editor)
{
    return [target = &editor](const Arguments&, Completion done)
    { done(presetsOf(target).getCurrentPresetName()); };
}

NativeFunction selectNextPreset(Editor& editor)
{
    return [target = &editor](const Arguments&, Completion done)
    { done(presetsOf(target).nextPresetName()); };
}

NativeFunction selectPreviousPreset(Editor& editor)
{
    return [target = &editor](const Arguments&, Completion done)
    { done(presetsOf(target).previousPresetName()); };
}

// Needs no editor: the version is the plug-in's own.
NativeFunction getPluginVersion(Editor&)
{
    return [](const Arguments&, Completion done) { done(juce::String(JucePlugin_VersionString)); };
}

NativeFunction getUiLanguage(Editor& editor)
{
    return [target = &editor](const Arguments&, Completion done)
    { done(juce::String(languageCode(target->getProcessor().uiLanguage.load()))); };
}

// The choice lives in the processor, so a reopened editor and the next saved
// state see it; the host is not told at once.
NativeFunction setUiLanguage(Editor& editor)
{
    return [target = &editor](const Arguments& args, Completion done)
    {
        auto& language = target->getProcessor().uiLanguage;
        if (!args.isEmpty())
            language.store(languageIndex(args[0].toString()));
        done(juce::String(languageCode(language.load())));
    };
}

} // namespace

const std::array<NativeFunctionEntry, 13> nativeFunctionTable{{
    {"savePreset", namedPresetFunction<savePreset>},
    {"savePresetWithDialog", savePresetWithDialog},
    {"loadPreset", namedPresetFunction<loadPreset>},
    {"loadPresetFromFile", loadPresetFromFile},
    {"getPresetList", getPresetList},
    {"getCurrentPreset", getCurrentPreset},
    {"selectNextPreset", selectNextPreset},
    {"selectPreviousPreset", selectPreviousPreset},
    {"deletePreset", namedPresetFunction<deletePreset>},
    {"isFactoryPreset", namedPresetFunction<isFactoryPreset>},
    {"getPluginVersion", getPluginVersion},
    {"getUiLanguage", getUiLanguage},
    {"setUiLanguage", setUiLanguage},
}};

juce::WebBrowserComponent::Options withNativeFunctions(juce::WebBrowserComponent::Options options,
                                                       Editor& editor)
{
    for (const auto& entry : nativeFunctionTable)
        options = options.withNativeFunction(entry.name, entry.make(editor));
    return options;
}

juce::var makePresetResult(bool success, const juce::String& name)
{
    auto result = std::make_unique<juce::DynamicObject>();
    result->setProperty("success", success);
    result->setProperty("name", success ? name : juce::String());
    return juce::var(result.release());
}

} // namespace wrenlow
