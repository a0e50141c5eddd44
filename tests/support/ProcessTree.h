#pragma once

// The processes of this machine as /proc shows them: who is whose child, what
// each runs, and whether it has ended.

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace wrenlow::test
{

struct ProcessInfo
{
    juce::String pid;
    juce::String parent;
};

inline std::vector<ProcessInfo> processes()
{
    std::vector<ProcessInfo> found;
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        if (!entry.getFileName().containsOnly("0123456789"))
            continue;
        const auto stat = entry.getChildFile("stat").loadFileAsString();
        // pid (name) state ppid …: the name may hold spaces, so read after the last ')'.
        const auto fields =
            juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), true);
        if (fields.size() > 1)
            found.push_back({entry.getFileName(), fields[1]});
    }
    return found;
}

inline juce::StringArray childrenOf(const juce::String& parent)
{
    juce::StringArray children;
    for (const auto& process : processes())
        if (process.parent == parent)
            children.add(process.pid);
    return children;
}

// The state letter /proc gives a process (R, S, D, Z…), empty once it is gone.
inline juce::String stateOf(const juce::String& pid)
{
    const auto stat = juce::File("/proc/" + pid + "/stat").loadFileAsString();
    return stat.fromLastOccurrenceOf(")", false, false).trim().upToFirstOccurrenceOf(" ", false, false);
}

// The program's name as /proc gives it (a zombie keeps it, not its command line).
inline juce::String nameOf(const juce::String& pid)
{
    const auto stat = juce::File("/proc/" + pid + "/stat").loadFileAsString();
    return stat.fromFirstOccurrenceOf("(", false, false).upToLastOccurrenceOf(")", false, false);
}

// A zombie has ended too: once its parent is gone nobody may be left to reap it.
inline bool hasEnded(const juce::String& pid)
{
    const auto state = stateOf(pid);
    return state.isEmpty() || state == "Z";
}

inline juce::StringArray commandLine(const juce::String& pid)
{
    juce::MemoryBlock data;
    juce::FileInputStream("/proc/" + pid + "/cmdline").readIntoMemoryBlock(data);
    juce::StringArray args;
    const auto* text = static_cast<const char*>(data.getData());
    for (size_t start = 0; start < data.getSize(); start += std::strlen(text + start) + 1)
        args.add(juce::String::fromUTF8(text + start));
    return args;
}

// Every process below parent, children before their own children.
inline juce::StringArray descendantsOf(const juce::String& parent)
{
    juce::StringArray found = childrenOf(parent);
    for (int i = 0; i < found.size(); ++i)
        found.addArray(childrenOf(found[i]));
    return found;
}

// The WebKit web processes among parent's children. /proc keeps 15
// characters of a program's name: "WebKitWebProces".
inline juce::StringArray webProcessesUnder(const juce::String& parent)
{
    juce::StringArray found;
    for (const auto& child : childrenOf(parent))
        if (nameOf(child) == juce::String("WebKitWebProcess").substring(0, 15))
            found.add(child);
    return found;
}

} // namespace wrenlow::test
