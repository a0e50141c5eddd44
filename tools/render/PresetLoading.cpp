/*
 * Loads a preset by library name or file path into a processor, and lists the library's names.
 * Both go through the preset manager inside the processor, reached by a cast to the plug-in's own
 * class. The manager's load calls tell only success or failure, so the reason is worked out
 * afterwards from the library list or the file system.
 */
#include "PresetLoading.h"

#include "processor/PluginProcessor.h"

namespace wrenlow::render
{

using presets::CalvenorPresetManager;
using processor::CalvenorDigitalDelayAudioProcessor;

namespace
{
// Gives nullptr for a processor of another class; otherwise the pointer is valid only while the
// processor lives.
CalvenorPresetManager* presetManagerOf(juce::AudioProcessor& processor)
{
    auto* wrenlow = dynamic_cast<CalvenorDigitalDelayAudioProcessor*>(&processor);
    return wrenlow != nullptr ? &wrenlow->presetManager : nullptr;
}

std::optional<std::string> loadByName(CalvenorPresetManager& presets, const std::string& name)
{
    // Decoded as UTF-8 explicitly, because juce::String's plain char constructor expects ASCII.
    const auto wanted = juce::String::fromUTF8(name.c_str());
    if (presets.loadPresetByName(wanted))
        return std::nullopt;

    // The manager only says "not found"; a preset that exists but does not
    // parse fails silently there, and deserves a different hint.
    if (presets.getPresetList().contains(CalvenorPresetManager::safeFileName(wanted)))
        return "preset '" + name + "' could not be read (its file holds no JSON object)";
    return "no preset named '" + name + "' (see --list-presets)";
}

std::optional<std::string> loadFromFile(CalvenorPresetManager& presets, const std::string& path)
{
    // Relative paths are from where the program was started, as for audio files.
    const auto file =
        juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str()));
    if (presets.loadPresetFile(file))
        return std::nullopt;

    if (!file.exists())
        return "preset file '" + path + "' does not exist";
    if (file.isDirectory())
        return "preset file '" + path + "' is a folder";
    // By now the path exists and is not a folder, so the content is blamed.
    return "preset file '" + path + "' is not a preset (expected a JSON object)";
}
} // namespace

std::optional<std::string> loadPreset(juce::AudioProcessor& processor, const PresetSource& source)
{
    auto* presets = presetManagerOf(processor);
    if (presets == nullptr)
        return std::string("the processor has no preset library");

    return source.kind == PresetSource::Kind::name ? loadByName(*presets, source.value)
                                                   : loadFromFile(*presets, source.value);
}

cli::Expected<std::vector<std::string>> listPresetNames()
{
    // The processor is made only to reach its manager, and the names are copied out because it is
    // destroyed on return.
    std::unique_ptr<juce::AudioProcessor> processor = std::make_unique<CalvenorDigitalDelayAudioProcessor>();
    auto* presets = presetManagerOf(*processor);
    if (presets == nullptr)
        return cli::Error{"the processor has no preset library"};

    std::vector<std::string> names;
    for (const auto& name : presets->getPresetList())
        names.push_back(name.toStdString());
    return names;
}

} // namespace wrenlow::render
