/*
 * Keeps each preset as one JSON file and moves values between those files and the processor's
 * parameters. Saving collects the normalised values, builds the text and swaps the file in whole;
 * loading parses a file and sets the parameters through the host. The current name changes only
 * once a save or load has succeeded, and is kept in its file-name form so that stepping can find
 * it in the preset list. A factory file wins over a user file of the same name, and savePreset and
 * deletePresetByName refuse such names.
 */
#include "presets/CalvenorPresetManager.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wrenlow::presets
{

namespace
{
constexpr const char* pluginVersion = JucePlugin_VersionString;
// Holds the version whose factory presets were last installed. Without a .json ending it stays out
// of the preset list.
constexpr const char* markerFileName = ".factory-version";

void log(const juce::String& line)
{
    std::cerr << "[PresetManager] " << line << '\n' << std::flush;
}

bool existsAsFile(const juce::File& file)
{
    return file != juce::File() && file.exists() && !file.isDirectory();
}

// Enough digits for every stored value to read back as the same double
// (JUCE's automatic choice stops at 16 significant digits).
constexpr int maxJsonDecimalPlaces = 20;

// One line, "name": value pairs separated by ", ".
juce::String toSingleLineJson(const juce::var& value)
{
    return juce::JSON::toString(value, juce::JSON::FormatOptions{}
                                           .withSpacing(juce::JSON::Spacing::singleLine)
                                           .withMaxDecimalPlaces(maxJsonDecimalPlaces));
}

// Writes the text beside the file under a short temporary name, flushes it to
// disk, renames it over the file and flushes the folder: the file is always
// either the old one or the new one, whole. Any failure removes the temporary
// file, logs why and returns at once (JUCE's replaceWithText retries with
// sleeps, which would freeze the window on a read-only or full disk).
bool replaceFile(const juce::File& file, const juce::String& text)
{
    const auto folder = file.getParentDirectory().getFullPathName();
    const auto utf8 = text.replace("\n", "\r\n").toStdString();
    const auto failed = [&file]
    {
        log("Could not write " + file.getFullPathName() + ": " + juce::String(std::strerror(errno)));
        return false;
    };

    // The temporary file sits in the target's own folder because rename replaces a file in one
    // step only within a single file system. mkstemp writes the real name over the X's, so the
    // string has to be a mutable buffer and is the name to use from here on.
    std::string temporary = (folder + "/.wrenlow-XXXXXX").toStdString();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return failed();

    bool ok = true;
    for (size_t written = 0; ok && written < utf8.size();)
    {
        // write may take only part of the text: if 600 of 1000 bytes go out, the next turn starts
        // at byte 600 with 400 left. A call interrupted by a signal is repeated; any other result
        // without progress ends the loop as a failure.
        const auto n = ::write(fd, utf8.data() + written, utf8.size() - written);
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (!(n < 0 && errno == EINTR))
            ok = false;
    }
    // mkstemp creates the file readable by its owner alone, hence the chmod. The flush comes
    // before the rename so that the final name never points at data that has not reached the disk.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs after a failure too; the other way
    // round, the descriptor would leak.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), file.getFullPathName().toRawUTF8()) == 0;
    if (!ok)
    {
        // unlink may change errno, and failed() reads it for the log.
        const auto error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return failed();
    }

    // The new file is already in place here, so trouble with flushing the folder does not turn the
    // result into a failure.
    if (const int dir = ::open(folder.toRawUTF8(), O_RDONLY | O_DIRECTORY); dir >= 0)
    {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// The one line of a preset file: "parameters", then "customState" when there
// is one, "version", "plugin" and, for factory files only, "factory".
juce::String presetFileText(std::unique_ptr<juce::DynamicObject> parameters, const juce::var* customState,
                            const juce::String& productName, bool isFactory)
{
    auto root = std::make_unique<juce::DynamicObject>();
    // The var takes over the released object and counts references to it, so nothing needs
    // deleting by hand.
    root->setProperty("parameters", juce::var(parameters.release()));
    if (customState != nullptr)
        root->setProperty("customState", *customState);
    root->setProperty("version", pluginVersion);
    root->setProperty("plugin", productName);
    if (isFactory)
        root->setProperty("factory", true);
    return toSingleLineJson(juce::var(root.release()));
}

// JUCE's var calls arrays objects too; only a JSON object is a preset.
bool isJsonObject(const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// A preset is the whole text: one JSON object with white space around it
// (the parser refuses anything after the value).
juce::var parseFile(const juce::File& file)
{
    return juce::JSON::parse(file.loadFileAsString());
}
} // namespace

CalvenorPresetManager::CalvenorPresetManager(juce::AudioProcessorValueTreeState& tree, juce::String product)
    : valueTreeState(tree), productName(std::move(product))
{
    getFactoryDirectory().createDirectory();
    getUserDirectory().createDirectory();
}

juce::File CalvenorPresetManager::getPresetsDirectory() const
{
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory)
        .getChildFile("Library")
        .getChildFile(productName)
        .getChildFile("Presets");
}

juce::File CalvenorPresetManager::getFactoryDirectory() const
{
    return getPresetsDirectory().getChildFile("Factory");
}

juce::File CalvenorPresetManager::getUserDirectory() const
{
    return getPresetsDirectory().getChildFile("User");
}

// Different names can share one file: "A/B" and "A:B" both become "A_B". Code that compares a name
// with the list or the current name has to use this form.
juce::String CalvenorPresetManager::safeFileName(const juce::String& name)
{
    return name.replaceCharacters("/\\:", "___");
}

juce::File CalvenorPresetManager::presetFile(const juce::File& folder, const juce::String& name) const
{
    // Joined by hand: File::getChildFile reads a leading "~" as the home folder
    // (and "." or ".." as folders), but every name is a file in this folder.
    return juce::File(folder.getFullPathName() + juce::File::getSeparatorString() + safeFileName(name) +
                      ".json");
}

// The parameters a preset covers, for saving and loading alike. Bypass is left out, so loading a
// preset neither switches the effect off nor on; parameters that are not ranged are skipped as
// well.
std::vector<juce::RangedAudioParameter*> CalvenorPresetManager::presetParameters() const
{
    auto& processor = valueTreeState.processor;
    const auto* bypass = processor.getBypassParameter();

    std::vector<juce::RangedAudioParameter*> result;
    for (auto* parameter : processor.getParameters())
        if (parameter != bypass)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
                result.push_back(ranged);
    return result;
}

// Reads the folders anew on each call, so files added or removed by hand show up. A name in both
// folders appears once, matching loadPresetByName, which would open the factory file. Sorting
// ignores case and mixes both groups, so an index is valid only until the files change.
juce::StringArray CalvenorPresetManager::getPresetList() const
{
    juce::StringArray names;

    const auto factory = getFactoryDirectory();
    if (factory.isDirectory())
        for (const auto& file : factory.findChildFiles(juce::File::findFiles, false, "*.json"))
            names.add(file.getFileNameWithoutExtension());

    const auto user = getUserDirectory();
    if (user.isDirectory())
        for (const auto& file : user.findChildFiles(juce::File::findFiles, false, "*.json"))
            names.addIfNotAlreadyThere(file.getFileNameWithoutExtension());

    names.sort(true);
    return names;
}

bool CalvenorPresetManager::isFactoryPreset(const juce::String& name) const
{
    return existsAsFile(presetFile(getFactoryDirectory(), name));
}

// Replaces a user preset of the same name without asking. The checks run before anything is
// written, and the current name stays as it was when the write fails.
bool CalvenorPresetManager::savePreset(const juce::String& name)
{
    if (name.isEmpty())
        return false;

    if (isFactoryPreset(name))
    {
        log("Cannot overwrite factory preset: " + name);
        return false;
    }

    // Counted in UTF-8 bytes, not characters: 250 bytes plus the 5 of ".json" just fit, while
    // accented letters use up the room faster.
    const auto safe = safeFileName(name);
    // Linux file systems take names of up to 255 bytes, ".json" included.
    if (safe.getNumBytesAsUTF8() + 5 > 255)
    {
        log("Preset name too long: " + safe);
        return false;
    }

    auto parameters = std::make_unique<juce::DynamicObject>();
    for (auto* parameter : presetParameters())
        parameters->setProperty(parameter->getParameterID(), static_cast<double>(parameter->getValue()));

    const auto customState = customStateGetter ? customStateGetter() : juce::var();
    // The pointer alone decides whether "customState" is written, so with a getter installed the
    // key is there even if the getter returns a void value.
    const auto text =
        presetFileText(std::move(parameters), customStateGetter ? &customState : nullptr, productName, false);

    if (!replaceFile(presetFile(getUserDirectory(), name), text))
        return false;

    setCurrentPresetName(safe);
    log("Preset saved: " + safe);
    return true;
}

// Returns false only when the JSON is not an object, and then nothing has changed. An object
// without "parameters" leaves the parameters alone and still counts as loaded. The custom state is
// handed over last, after the parameters have their new values.
bool CalvenorPresetManager::applyPresetJson(const juce::var& json)
{
    if (!isJsonObject(json))
        return false;

    const auto& stored = json["parameters"];
    if (isJsonObject(stored))
    {
        for (auto* parameter : presetParameters())
        {
            // A missing key reads as void and a text such as "0.5" is not accepted as a number;
            // both give the parameter's default, so nothing lingers from the preset before.
            // Numbers are held to the normalised range: 1.7 becomes 1.
            const auto& value = stored[juce::Identifier(parameter->getParameterID())];
            const auto usable = value.isInt() || value.isInt64() || value.isDouble() || value.isBool();
            const auto normalised =
                usable ? juce::jlimit(0.0f, 1.0f, static_cast<float>(static_cast<double>(value)))
                       : parameter->getDefaultValue();

            // The gesture marks the change as one complete edit for the host, which may be
            // recording automation.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost(normalised);
            parameter->endChangeGesture();
        }
    }

    if (customStateSetter && json.hasProperty("customState"))
        customStateSetter(json["customState"]);

    return true;
}

bool CalvenorPresetManager::loadPresetByName(const juce::String& name)
{
    if (name.isEmpty())
        return false;

    const auto safe = safeFileName(name);
    auto file = presetFile(getFactoryDirectory(), name);
    if (!existsAsFile(file))
        file = presetFile(getUserDirectory(), name);

    if (!existsAsFile(file))
    {
        log("Preset not found: " + safe);
        return false;
    }

    if (!applyPresetJson(parseFile(file)))
        return false;

    setCurrentPresetName(safe);
    log("Preset loaded: " + safe);
    return true;
}

// Takes a file from any folder. Its name may therefore be absent from the preset list, in which
// case stepFrom goes on from the last position it remembers.
bool CalvenorPresetManager::loadPresetFile(const juce::File& file)
{
    if (!existsAsFile(file))
    {
        log("File not found: " + file.getFullPathName());
        return false;
    }

    if (!applyPresetJson(parseFile(file)))
    {
        log("Failed to parse preset file: " + file.getFullPathName());
        return false;
    }

    setCurrentPresetName(file.getFileNameWithoutExtension());
    log("Preset loaded from file: " + file.getFullPathName());
    return true;
}

bool CalvenorPresetManager::deletePresetByName(const juce::String& name)
{
    if (name.isEmpty())
        return false;

    if (isFactoryPreset(name))
    {
        log("Cannot delete factory preset: " + name);
        return false;
    }

    const auto file = presetFile(getUserDirectory(), name);
    if (!existsAsFile(file) || !file.deleteFile())
        return false;

    // The name is compared and replaced under one lock, so no other thread can change it in
    // between. setCurrentPresetName cannot be used here: it takes the same mutex, which is not
    // recursive.
    const std::lock_guard lock(currentNameLock);
    if (currentPresetName == safeFileName(name))
        currentPresetName = defaultPresetName;
    return true;
}

juce::String CalvenorPresetManager::nextPresetName()
{
    return stepFrom(1);
}

juce::String CalvenorPresetManager::previousPresetName()
{
    return stepFrom(-1);
}

// Only finds the neighbour's name; the caller has to load it. When the current name is not in the
// list, say after a deletion, the last position found serves as the base, and if there is none
// yet, either direction gives the first preset.
juce::String CalvenorPresetManager::stepFrom(int direction)
{
    const auto list = getPresetList();
    const auto count = list.size();
    const auto current = getCurrentPresetName();
    if (count == 0)
        return current;

    auto base = list.indexOf(current);
    if (base >= 0)
        lastPresetIndex = base;
    else if (lastPresetIndex < 0)
        return list[0];
    else
        base = lastPresetIndex;

    // The list may have shrunk since the position was stored. Adding count keeps the sum from
    // going negative: in a list of 5, stepping back from 0 gives (0 - 1 + 5) % 5 = 4, and forward
    // from 4 gives 0.
    base = juce::jmin(base, count - 1);
    return list[(base + direction + count) % count];
}

// Does its work once per plug-in version, overwriting factory files of the same names; other files
// in the folder stay.
void CalvenorPresetManager::installFactoryPresets(const std::vector<FactoryPresetDef>& definitions)
{
    const auto folder = getFactoryDirectory();
    const auto marker = folder.getChildFile(markerFileName);

    if (existsAsFile(marker) && marker.loadFileAsString().trim() == pluginVersion)
        return;

    folder.createDirectory();

    for (const auto& def : definitions)
    {
        auto parameters = std::make_unique<juce::DynamicObject>();
        for (const auto& [id, value] : def.values)
            parameters->setProperty(id, static_cast<double>(value));

        // A file that cannot be written is not retried before the next version.
        replaceFile(presetFile(folder, def.name),
                    presetFileText(std::move(parameters),
                                   def.customState.isVoid() ? nullptr : &def.customState, productName, true));
    }

    // Written after the presets, so a run cut short leaves the old marker and the next call starts
    // over.
    replaceFile(marker, pluginVersion);
    log("Factory presets initialized: " + juce::String(static_cast<int>(definitions.size())));
}

juce::String CalvenorPresetManager::getCurrentPresetName() const
{
    const std::lock_guard lock(currentNameLock);
    return currentPresetName;
}

void CalvenorPresetManager::setCurrentPresetName(const juce::String& name)
{
    const std::lock_guard lock(currentNameLock);
    currentPresetName = name;
}

} // namespace wrenlow::presets
