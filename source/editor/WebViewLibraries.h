#pragma once

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

namespace wrenlow::editor
{

// A shared library by its development name and the soname version of its
// runtime package (libwebkit2gtk-4.1.so + "0" = libwebkit2gtk-4.1.so.0).
struct SharedLibraryName
{
    const char* plainName;
    const char* soVersion;
};

// The libraries the Linux web view needs, by the names JUCE opens them under:
// one WebKitGTK set (4.1 with libsoup 3, else 4.0 with libsoup 2; the two
// libsoup versions cannot share a process), then GTK and GLib.
inline constexpr SharedLibraryName webKit41Libraries[] = {
    {"libwebkit2gtk-4.1.so", "0"}, {"libjavascriptcoregtk-4.1.so", "0"}, {"libsoup-3.0.so", "0"}};
inline constexpr SharedLibraryName webKit40Libraries[] = {
    {"libwebkit2gtk-4.0.so", "37"}, {"libjavascriptcoregtk-4.0.so", "18"}, {"libsoup-2.4.so", "1"}};
inline constexpr SharedLibraryName toolkitLibraries[] = {{"libgtk-3.so", "0"}, {"libglib-2.0.so", "0"}};

// On Linux JUCE opens GTK and WebKitGTK in the host's process for the first
// web view and closes them when the last plug-in instance goes. WebKit's
// JavaScript engine leaves a background thread running that then wakes up in
// unmapped code and crashes the host some time after the plug-in was removed.
// Opening the same libraries once more with RTLD_NODELETE keeps them mapped
// until the process ends. Runtime sonames come first: the plain names exist
// only where the development packages are installed.
//
// Returns whether the web view can work here: GTK and one whole WebKitGTK set.
inline bool keepWebViewLibrariesLoaded()
{
#if JUCE_LINUX || JUCE_BSD
    // A handle that is never closed; false when the library is not installed.
    const auto pin = [](const SharedLibraryName& library)
    {
        const auto versioned = juce::String(library.plainName) + "." + library.soVersion;
        return dlopen(versioned.toRawUTF8(), RTLD_LAZY | RTLD_NODELETE) != nullptr ||
               dlopen(library.plainName, RTLD_LAZY | RTLD_NODELETE) != nullptr;
    };
    const auto pinAll = [&](const auto& set)
    {
        for (const auto& library : set)
            if (!pin(library))
                return false;
        return true;
    };

    const bool webKit = pinAll(webKit41Libraries) || pinAll(webKit40Libraries);
    const bool toolkit = pinAll(toolkitLibraries);
    return webKit && toolkit;
#else
    return true;
#endif
}

} // namespace wrenlow::editor
