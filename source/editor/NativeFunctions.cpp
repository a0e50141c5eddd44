/*
 * Builds the functions that the editor's web page calls by name. withNativeFunctions() walks
 * nativeFunctionTable, runs each entry's factory once with the processor and the dialogs, and
 * registers the function object it returns. Functions that need state hold plain pointers to it,
 * so a call sees the state as it is then. The answer goes back through the completion during the
 * call itself, except in the two dialog functions, which hand the completion to the
 * DialogLauncher.
 */
#include "editor/NativeFunctions.h"

#include "processor/StateFormat.h"

namespace wrenlow::editor
{

namespace
{

using NativeFunction = juce::WebBrowserComponent::NativeFunction;
using Arguments = juce::Array<juce::var>;
using Processor = CalvenorDigitalDelayAudioProcessor;
using presets::CalvenorPresetManager;
using processor::languageCode;
using processor::languageIndex;

// A preset function that takes a name: no argument answers false, and any
// value given is taken as its text.
template <bool (*operation)(CalvenorPresetManager&, const juce::String&)>
NativeFunction namedPresetFunction(Processor& processor, DialogLauncher&)
{
    // The && keeps the operation from running at all when no argument came. The capture is a
    // pointer to the manager because the function object lives on after this factory returns.
    return [presets = &processor.presetManager](const Arguments& args, Completion done)
    { done(!args.isEmpty() && operation(*presets, args[0].toString())); };
}

// A free function of exactly this shape is what namedPresetFunction accepts as its template
// argument; the three below exist for the same reason.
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

NativeFunction savePresetWithDialog(Processor&, DialogLauncher& dialogs)
{
    // The completion is moved on unanswered, so from here the launcher decides when the page hears
    // back.
    return [target = &dialogs](const Arguments& args, Completion done)
    { target->savePresetWithDialog(args, std::move(done)); };
}

NativeFunction loadPresetFromFile(Processor&, DialogLauncher& dialogs)
{
    return [target = &dialogs](const Arguments&, Completion done)
    { target->loadPresetFromFile(std::move(done)); };
}

NativeFunction getPresetList(Processor& processor, DialogLauncher&)
{
    return [presets = &processor.presetManager](const Arguments&, Completion done)
    {
        // A completion takes a single juce::var, so the names are gathered in an array of var,
        // which converts to one. With no presets the page gets an empty array.
        Arguments names;
        for (const auto& name : presets->getPresetList())
            names.add(name);
        done(names);
    };
}

NativeFunction getCurrentPreset(Processor& processor, DialogLauncher&)
{
    return [presets = &processor.presetManager](const Arguments&, Completion done)
    { done(presets->getCurrentPresetName()); };
}

NativeFunction selectNextPreset(Processor& processor, DialogLauncher&)
{
    // Answers with a name and makes no load call of its own.
    return [presets = &processor.presetManager](const Arguments&, Completion done)
    { done(presets->nextPresetName()); };
}

NativeFunction selectPreviousPreset(Processor& processor, DialogLauncher&)
{
    return [presets = &processor.presetManager](const Arguments&, Completion done)
    { done(presets->previousPresetName()); };
}

// The version is the plug-in's own.
NativeFunction getPluginVersion(Processor&, DialogLauncher&)
{
    return [](const Arguments&, Completion done) { done(juce::String(JucePlugin_VersionString)); };
}

NativeFunction getUiLanguage(Processor& processor, DialogLauncher&)
{
    // The processor keeps an index, but the page is given the code that languageCode() returns for
    // it.
    return [language = &processor.uiLanguage](const Arguments&, Completion done)
    { done(juce::String(languageCode(language->load()))); };
}

// The choice lives in the processor, so a reopened editor and the next saved
// state see it; the host is not told at once.
NativeFunction setUiLanguage(Processor& processor, DialogLauncher&)
{
    return [target = &processor.uiLanguage](const Arguments& args, Completion done)
    {
        // The answer is read back after the store, so the page learns which language
        // languageIndex() settled on, whatever text it sent. Without an argument nothing is stored
        // and the current code is returned.
        auto& language = *target;
        if (!args.isEmpty())
            language.store(languageIndex(args[0].toString()));
        done(juce::String(languageCode(language.load())));
    };
}

} // namespace

// The names must match what the page calls. The size is fixed here and in the header: with too few
// entries the remaining ones would hold a null factory, which withNativeFunctions() would call.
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
                                                       Processor& processor, DialogLauncher& dialogs)
{
    // withNativeFunction() returns new options instead of changing the old ones, so each result
    // has to be assigned back.
    for (const auto& entry : nativeFunctionTable)
        options = options.withNativeFunction(entry.name, entry.make(processor, dialogs));
    return options;
}

} // namespace wrenlow::editor
