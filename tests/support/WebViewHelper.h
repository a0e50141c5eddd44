#pragma once

#include <juce_events/juce_events.h>

#include <cstring>

extern "C" int juce_gtkWebkitMain(int argc, const char* const* argv);

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

inline int runWebViewHelper(int argc, char** argv)
{
#if defined(__SANITIZE_ADDRESS__)
    // GTK and WebKit keep their allocations until exit: not this project's leaks.
    __lsan_disable();
#endif
    return juce_gtkWebkitMain(argc, argv);
}

// Makes JUCE start the helper as this program re-run (its rule for
// applications) instead of through the plug-in launcher.
inline void startWebViewHelperFromThisProgram()
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
}

} // namespace wrenlow::test
