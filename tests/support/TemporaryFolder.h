#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace wrenlow::test
{

// A fresh folder under the temporary directory, removed with everything in it
// when this goes. mkdtemp rather than a search for a free name, because test
// programs run in parallel.
class TemporaryFolder
{
public:
    explicit TemporaryFolder(const char* prefix,
                             const juce::File& parent = juce::File::getSpecialLocation(juce::File::tempDirectory))
        : folder(create(prefix, parent))
    {
    }

    ~TemporaryFolder()
    {
        folder.setReadOnly(false, true);
        folder.deleteRecursively();
    }

    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const juce::File& path() const noexcept { return folder; }
    juce::File operator/(const char* name) const { return folder.getChildFile(name); }

private:
    static juce::File create(const char* prefix, const juce::File& parent)
    {
        auto pattern = parent.getChildFile(juce::String(prefix) + "-XXXXXX").getFullPathName().toStdString();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder from " + pattern);
        // Readable like an ordinary folder, for tests that run a program as another user.
        chmod(pattern.c_str(), 0755);
        return juce::File(pattern);
    }

    juce::File folder;
};

} // namespace wrenlow::test
