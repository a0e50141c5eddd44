#pragma once

#include "support/TemporaryFolder.h"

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
    explicit TemporaryHome(const juce::File& parent = juce::File::getSpecialLocation(juce::File::tempDirectory))
        : folder("wrenlow-home", parent)
    {
        if (const char* home = std::getenv("HOME"))
            previous = home;
        setenv("HOME", folder.path().getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        if (previous)
            setenv("HOME", previous->c_str(), 1);
        else
            unsetenv("HOME");
    }

    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const juce::File& path() const noexcept { return folder.path(); }

private:
    TemporaryFolder folder;
    std::optional<std::string> previous;
};

} // namespace wrenlow::test
