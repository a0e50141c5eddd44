#pragma once

#include <juce_core/juce_core.h>

#include <chrono>

namespace wrenlow::editor
{

// In a host, JUCE starts the web view's helper through a small launcher it
// writes to its temporary folder ("temp_<hex>_juce_linux_subprocess") and
// deletes when the window closes. A host that crashes leaves it behind, one
// per crash. Before a window writes its own, those left by earlier runs go.
//
// A leftover is a file in the folder with that name pattern, owned by this
// user, holding exactly the launcher's bytes, that no running process is
// executing and that was not written in the last `minimumAge` (another
// instance may be between writing its launcher and starting it).
struct StaleLauncherRemoval
{
    juce::File folder;
    const void* launcherBytes = nullptr;
    size_t launcherSize = 0;
    std::chrono::seconds minimumAge{60};

    // How many were removed.
    int run() const;
};

// The removal for this plug-in's own launcher in JUCE's temporary folder;
// nothing where JUCE uses no launcher (outside Linux, the standalone app).
int removeStaleWebViewLaunchers();

} // namespace wrenlow::editor
