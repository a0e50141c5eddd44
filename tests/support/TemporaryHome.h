#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace wrenlow::test
{

// Points HOME at a fresh, empty folder for as long as it lives, so that the
// presets an instance writes under the home folder never reach the real one.
class TemporaryHome
{
public:
    TemporaryHome()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile("wrenlow-home", "", false))
    {
        folder.createDirectory();
        if (const char* home = std::getenv("HOME"))
            previous = home;
        setenv("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previous)
            setenv("HOME", previous->c_str(), 1);
        else
            unsetenv("HOME");
        folder.setReadOnly(false, true);
        folder.deleteRecursively();
    }

    const juce::File& path() const noexcept { return folder; }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

private:
    juce::File folder;
    std::optional<std::string> previous;
};

} // namespace wrenlow::test
