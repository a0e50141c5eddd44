#pragma once

#include "processor/PluginProcessor.h"
#include "support/HostEventLog.h"
#include "support/ParameterSetting.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wrenlow::test
{

using Processor = processor::CalvenorDigitalDelayAudioProcessor;
using presets::CalvenorPresetManager;

// The eight parameters a preset holds, in the processor's order.
inline const std::array<const char*, 8> presetParameterIds{"time",   "sync", "division", "feedback",
                                                           "spread", "mod",  "wet",      "dry"};

// Whatever the callable writes to stderr.
template <typename Callable> std::string stderrOf(Callable&& callable)
{
    testing::internal::CaptureStderr();
    callable();
    return testing::internal::GetCapturedStderr();
}

// The folders, spelled out from the home folder rather than asked of the
// manager, so a wrong location shows up.
inline juce::File presetsRoot(const TemporaryHome& home)
{
    return home.path().getChildFile("Library").getChildFile("Wrenlow").getChildFile("Presets");
}
inline juce::File factoryFolder(const TemporaryHome& home)
{
    return presetsRoot(home).getChildFile("Factory");
}
inline juce::File userFolder(const TemporaryHome& home)
{
    return presetsRoot(home).getChildFile("User");
}

inline void writeText(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText(text)) << file.getFullPathName();
}

// A literal is UTF-8 (juce::String would read its bytes one character each).
inline void writeText(const juce::File& file, const char* utf8)
{
    writeText(file, juce::String::fromUTF8(utf8));
}

inline std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return data.toString().toStdString();
}

inline std::string rawBytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return {static_cast<const char*>(data.getData()), data.getSize()};
}

// Names of the plain files directly in a folder, sorted.
inline std::vector<std::string> fileNamesIn(const juce::File& folder)
{
    std::vector<std::string> names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        names.push_back(file.getFileName().toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<std::string> toVector(const juce::StringArray& strings)
{
    std::vector<std::string> result;
    for (const auto& s : strings)
        result.push_back(s.toStdString());
    return result;
}

// A processor in a home of its own. The home is made first, so the
// processor's one-time factory installation lands in it; that installation's
// log line is swallowed.
struct FreshInstance
{
    FreshInstance()
    {
        testing::internal::CaptureStderr();
        processor = std::make_unique<Processor>();
        installLog = testing::internal::GetCapturedStderr();
    }

    juce::RangedAudioParameter& parameter(const char* id) const { return *processor->apvts.getParameter(id); }
    float value(const char* id) const { return parameter(id).getValue(); }
    void setPlain(const char* id, float plain) const { wrenlow::test::setPlain(*processor, id, plain); }
    CalvenorPresetManager& presets() const { return processor->presetManager; }

    TemporaryHome home;
    std::unique_ptr<Processor> processor;
    std::string installLog;
};

// What one load must produce: each of the eight parameters set once inside a
// gesture of its own, in the processor's order, and nothing else.
inline std::vector<std::string> eightGestures()
{
    std::vector<std::string> expected;
    for (const auto* id : presetParameterIds)
    {
        expected.push_back(std::string("begin ") + id);
        expected.push_back(std::string("set ") + id);
        expected.push_back(std::string("end ") + id);
    }
    return expected;
}

} // namespace wrenlow::test
