// The hosted VST3 and LV2 open an editor that shows the page. On Linux the web
// view runs in a helper that JUCE's launcher starts from a temporary file by
// loading the plug-in library, so this is where a broken launcher shows: the
// window stays black. Closing the editor and deleting the instance must leave
// nothing behind that can still run.

#include "HostedPlugin.h"
#include "support/ProcessTree.h"
#include "ScreenGrab.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include "HostGuards.h"
#include <X11/Xlib.h>

namespace hosting
{
namespace
{

using namespace std::chrono_literals;
using namespace wrenlow::test;

// Processes whose parent is this program (the web view's helpers).
int childProcessCount()
{
    return childrenOf(juce::String(getpid())).size();
}

constexpr int editorWidth = 700;
constexpr int editorHeight = 196;

// WebKit's libraries as mapped into this process, by path.
juce::StringArray mappedWebKitLibraries()
{
    juce::StringArray libraries;
    for (const auto& line : juce::StringArray::fromLines(juce::File("/proc/self/maps").loadFileAsString()))
    {
        const auto path = line.fromFirstOccurrenceOf("/", true, false);
        if (path.contains("webkit2gtk") || path.contains("javascriptcoregtk"))
            libraries.addIfNotAlreadyThere(path);
    }
    return libraries;
}

class EditorWindow : public testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = load(GetParam());
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        ASSERT_TRUE(plugin->hasEditor());
    }

    void TearDown() override
    {
        editor.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    void openEditor()
    {
        editor.reset(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), editorWidth);
        EXPECT_EQ(editor->getHeight(), editorHeight);
    }

    // Alone on a screen with no window manager, the window stays where it is put.
    void showEditor()
    {
        editor->setTopLeftPosition(area.getPosition());
        editor->setVisible(true);
        editor->addToDesktop(0);
    }

    const juce::Rectangle<int> area{40, 60, editorWidth, editorHeight};
    const HostXErrorHandler xErrors;
    const IgnoredSigPipe sigPipe;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor; // a host deletes the editor before the instance
};

std::string formatParamName(const testing::TestParamInfo<Format>& info)
{
    return formatName(info.param);
}

TEST_P(EditorWindow, ShowsThePageAndTakesItsHelperAlongWhenClosed)
{
    const auto format = GetParam();
    const auto self = juce::String(getpid());
    const auto childrenBefore = childrenOf(self);
    ASSERT_NO_FATAL_FAILURE(openEditor());

    const auto shot =
        artifactFolder().getChildFile("editor-" + juce::String(formatName(format)).toLowerCase() + ".png");
    juce::String error;
    const auto before = captureScreen(area, shot, error);
    ASSERT_TRUE(error.isEmpty()) << error;
    ASSERT_FALSE(showsPage(before)) << "the page is on screen before the editor is";
    showEditor();

    const auto opened = std::chrono::steady_clock::now();
    bool shown = false;
    bool relaidOut = false;
    while (!shown && error.isEmpty() && std::chrono::steady_clock::now() - opened < 20s)
    {
        pumpMessagesFor(500ms);
        shown = showsPage(captureScreen(area, shot, error));

        // JUCE's LV2 host embeds the plug-in's window in a window of its own
        // that starts at 1 × 1 and, when the two windows' set-up messages race
        // (often on a busy machine), is never grown: the plug-in's window is
        // then clipped away entirely. That is the test host's fault, not the
        // plug-in's; one layout pass of the host's window, as a host makes on
        // any resize, grows it. Done once, and only after the page failed to
        // show by itself.
        if (!shown && !relaidOut && format == Format::lv2 && std::chrono::steady_clock::now() - opened > 2s)
        {
            editor->setSize(editorWidth, editorHeight + 1);
            editor->setSize(editorWidth, editorHeight);
            relaidOut = true;
        }
    }
    const auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    ASSERT_TRUE(error.isEmpty()) << error;
    EXPECT_TRUE(shown) << "no page after " << juce::String(waited, 1)
                       << " s, the window is black or blank: " << shot.getFullPathName();
    if (shown)
        std::cout << formatName(format) << " page shown after " << juce::String(waited, 1) << " s\n";

    // The helper is JUCE's launcher, written to a temporary file, loading this
    // plug-in's library; WebKit's own processes run under it.
    juce::StringArray helpers, webKitProcesses;
    juce::File launcher;
    for (const auto& pid : childrenOf(self))
    {
        if (childrenBefore.contains(pid))
            continue;
        helpers.add(pid);
        webKitProcesses.addArray(childrenOf(pid));
        const auto args = commandLine(pid);
        if (args[0].endsWith("_juce_linux_subprocess") &&
            args[1].startsWith(builtPluginFile(format).getFullPathName() + "/"))
            launcher = juce::File(args[0]);
    }
    EXPECT_TRUE(launcher.existsAsFile())
        << "no helper started through the launcher among the new processes " << helpers.joinIntoString(", ");

    editor.reset();
    pumpMessagesFor(200ms);
    // Which ones, their state and command line, should any be left.
    const auto newChildren = [&]
    {
        juce::StringArray left;
        for (const auto& pid : childrenOf(self))
            if (!childrenBefore.contains(pid))
                left.add(pid + " (" + stateOf(pid) + ", " + nameOf(pid) + (helpers.contains(pid) ? ", started while the window was open" : "") +
                         ") " + commandLine(pid).joinIntoString(" "));
        return left;
    };
    EXPECT_TRUE(pumpMessagesUntil([&] { return childProcessCount() <= childrenBefore.size(); }, 5s))
        << childProcessCount() - childrenBefore.size()
        << " helper processes left: " << newChildren().joinIntoString("; ");
    const auto stillRunning = [&]
    {
        juce::StringArray running;
        for (const auto& pid : webKitProcesses)
            if (!hasEnded(pid))
                running.add(pid);
        return running;
    };
    EXPECT_TRUE(pumpMessagesUntil([&] { return stillRunning().isEmpty(); }, 5s))
        << "WebKit processes left: " << stillRunning().joinIntoString(", ");
    EXPECT_FALSE(launcher.exists()) << "the launcher's temporary file is left: "
                                    << launcher.getFullPathName();
}

// The plug-in's JUCE loads WebKit into the host too, and loading it starts a
// thread (JavaScriptCore's memory scavenger) that never ends. Unloading the
// library when the last instance goes would leave that thread to wake up in
// unmapped code, or in whatever the host loads there next, and crash the host.
TEST_P(EditorWindow, LeavesWebKitLoadedWhenTheInstanceGoes)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    showEditor();
    pumpMessagesFor(500ms);
    const auto loaded = mappedWebKitLibraries();

    editor.reset();
    plugin->releaseResources();
    plugin.reset();
    pumpMessagesFor(200ms);

    const auto stillMapped = mappedWebKitLibraries();
    for (const auto& library : loaded)
        EXPECT_TRUE(stillMapped.contains(library)) << "unloaded while its threads run: " << library;
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorWindow, testing::Values(Format::vst3, Format::lv2), formatParamName);

} // namespace
} // namespace hosting
