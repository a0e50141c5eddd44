#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <sys/stat.h>
#include <optional>
#include <stdexcept>
#include <string>

namespace wrenlow::test
{

// Points HOME at a fresh, empty folder for as long as it lives, so that the
// presets an instance writes under the home folder never reach the real one.
class TemporaryHome
{
public:
    TemporaryHome() : folder(makeUniqueFolder())
    {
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
    // mkdtemp, not a free-name search: test programs run in parallel.
    static juce::File makeUniqueFolder()
    {
        auto pattern = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("wrenlow-home-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary home folder");
        // Readable like a real home, for tests that run a program as another user.
        chmod(pattern.c_str(), 0755);
        return juce::File(pattern);
    }

    juce::File folder;
    std::optional<std::string> previous;
};

} // namespace wrenlow::test
