#pragma once

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);

namespace wrenlow::test
{

// On Linux the web view runs in a helper process: the program re-run with this
// argument. A plug-in gets it from JUCE's small launcher, which loads the
// plug-in library; a test program cannot be loaded that way, so it starts
// itself, as a JUCE application does.
inline constexpr const char* webViewHelperArgument = "--juce-gtkwebkitfork-child";

inline bool isWebViewHelper(int argc, char** argv)
{
    return argc >= 2 && std::strcmp(argv[1], webViewHelperArgument) == 0;
}

// GTK and WebKit keep their allocations until the process ends; leaving
// without exit handlers keeps the leak checker of a sanitizer build from
// reporting them as this project's leaks.
[[noreturn]] inline void runWebViewHelper(int argc, char** argv)
{
    std::_Exit(juce_gtkWebkitMain(argc, argv));
}

// Makes JUCE start the helper as this program re-run (its rule for
// applications) instead of through the plug-in launcher.
inline void startWebViewHelperFromThisProgram()
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
}

} // namespace wrenlow::test
