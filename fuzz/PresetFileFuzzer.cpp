// A preset file, loaded by its path (the Load button) and by its name from
// the User folder. The input's first line is the preset's name, the rest the
// file's bytes. Whatever they are: loading by path and by name agree with the
// parser; every parameter stays finite and in range; and a name that can be
// saved is a file directly in the User folder that list, load, step and
// delete all agree on.
#include "FuzzedInstance.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using wrenlow::fuzz::fail;
using wrenlow::fuzz::FuzzedInstance;
using wrenlow::presets::CalvenorPresetManager;

namespace
{
// Straight to the file: JUCE's replaceWithData would go through a temporary
// file with a longer name, which a name near the 255-byte limit cannot have.
bool writeFile(const juce::File& file, std::string_view bytes)
{
    file.deleteFile();
    juce::FileOutputStream out(file);
    return out.openedOk() && out.write(bytes.data(), bytes.size()) && (out.flush(), out.getStatus().wasOk());
}

std::vector<float> valuesOf(juce::AudioProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

void checkName(FuzzedInstance& fuzzed, const juce::String& name, std::string_view content, bool parses)
{
    auto& presets = fuzzed.presets();
    const auto safe = CalvenorPresetManager::safeFileName(name);
    const auto user = presets.getUserDirectory();
    // Names that cannot be files here, or that a factory preset holds, are
    // the unit tests' business.
    if (name.isEmpty() || safe.getNumBytesAsUTF8() + 5 > 255 || safe.containsChar(0) ||
        presets.isFactoryPreset(name))
        return;

    // The file as another instance (or the user) left it.
    const juce::File file{user.getFullPathName() + "/" + safe + ".json"};
    if (!writeFile(file, content))
        fail("cannot write " + file.getFullPathName().toStdString());
    if (!presets.getPresetList().contains(safe))
        fail("a file in the User folder is not listed: " + safe.toStdString());
    if (presets.loadPresetByName(name) != parses)
        fail("loading by name disagrees with the parser: " + safe.toStdString());
    fuzzed.requireParametersInRange();

    // Saved, it is one file directly in the User folder, and loads back the same.
    if (!presets.savePreset(name))
        fail("a name that fits could not be saved: " + safe.toStdString());
    const auto files = user.findChildFiles(juce::File::findFilesAndDirectories, false, "*");
    if (files.size() != 1 || files[0] != file)
        fail("saving did not write just the preset's own file: " + safe.toStdString());
    const auto saved = valuesOf(fuzzed.processor());
    presets.setCurrentPresetName("Default");
    if (!presets.loadPresetByName(name) || valuesOf(fuzzed.processor()) != saved)
        fail("a saved preset does not load back the same: " + safe.toStdString());

    // Stepping away and back comes to the same name.
    presets.setCurrentPresetName(safe);
    presets.setCurrentPresetName(presets.nextPresetName());
    if (presets.previousPresetName() != safe)
        fail("stepping away and back does not return to " + safe.toStdString());

    if (!presets.deletePresetByName(name) || file.exists() || presets.getPresetList().contains(safe))
        fail("a saved preset could not be deleted: " + safe.toStdString());
    if (!user.findChildFiles(juce::File::findFilesAndDirectories, false, "*").isEmpty())
        fail("something is left in the User folder after " + safe.toStdString());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzedInstance fuzzed;
    if (size > 1 << 20)
        return -1;

    const std::string_view input{reinterpret_cast<const char*>(data), size};
    const auto lineEnd = input.find('\n');
    const auto name = lineEnd == std::string_view::npos
                          ? juce::String()
                          : juce::String::createStringFromData(input.data(), static_cast<int>(lineEnd));
    const auto content = lineEnd == std::string_view::npos ? input : input.substr(lineEnd + 1);

    // By path, from outside the library.
    const auto loose = fuzzed.homeFolder().getChildFile("chosen.json");
    if (!writeFile(loose, content))
        fail("cannot write " + loose.getFullPathName().toStdString());
    const auto parses =
        juce::JSON::parse(loose.loadFileAsString()).getDynamicObject() != nullptr;
    if (fuzzed.presets().loadPresetFile(loose) != parses)
        fail("loading by path disagrees with the parser");
    fuzzed.requireParametersInRange();

    checkName(fuzzed, name, content, parses);

    fuzzed.requireFiniteOutput();
    return 0;
}
