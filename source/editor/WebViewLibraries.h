#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace wrenlow
{

// On Linux JUCE opens GTK and WebKitGTK in the host's process for the first
// web view and closes them when the last plug-in instance goes. WebKit's
// JavaScript engine leaves a background thread running that then wakes up in
// unmapped code and crashes the host some time after the plug-in was removed.
// Opening the same libraries once more with RTLD_NODELETE keeps them mapped
// until the process ends (by the names JUCE itself opens them under).
inline void keepWebViewLibrariesLoaded()
{
#if JUCE_LINUX || JUCE_BSD
    // A handle that is never closed; null when the library is not installed.
    const auto pin = [](const char* name) { return dlopen(name, RTLD_LAZY | RTLD_NODELETE) != nullptr; };

    // The same preference as JUCE's: the 4.0 set (with libsoup 2) only when
    // 4.1 is missing, as the two libsoup versions cannot share a process.
    if (pin("libwebkit2gtk-4.1.so"))
    {
        pin("libjavascriptcoregtk-4.1.so");
        pin("libsoup-3.0.so");
    }
    else if (pin("libwebkit2gtk-4.0.so"))
    {
        pin("libjavascriptcoregtk-4.0.so");
        pin("libsoup-2.4.so");
    }
    pin("libgtk-3.so");
    pin("libglib-2.0.so");
#endif
}

} // namespace wrenlow
