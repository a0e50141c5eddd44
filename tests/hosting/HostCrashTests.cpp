// A host that dies with the editor open, or quits normally, takes the web
// view's helper process and WebKit's processes with it.
//
// The hosts are separate processes: the built standalone app, and this test
// program run again as a host of the built VST3 (a disabled test that opens
// the editor and waits).
#include "HostedPlugin.h"
#include "support/ProcessTree.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include <chrono>
#include <thread>

// Last: it brings Xlib, whose macros would clash with the headers above.
#include "HostGuards.h"

namespace hosting
{
namespace
{

using namespace std::chrono_literals;
using namespace wrenlow::test;

// The environment variable that tells the waiting host when to quit normally.
constexpr const char* quitFileVariable = "WRENLOW_TEST_HOST_QUIT_FILE";

// Waits until the host has the web view's helper, and the helper has started
// WebKit's own processes; gives the host's whole tree below it.
juce::StringArray waitForWebViewTree(const juce::String& host, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (const auto& helper : descendantsOf(host))
            if (commandLine(helper).contains("--juce-gtkwebkitfork-child") && childrenOf(helper).size() >= 1)
                return descendantsOf(host);
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// Whether every process has ended within the time, and which have not.
juce::StringArray stillRunningAfter(const juce::StringArray& tree, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    juce::StringArray running;
    do
    {
        running.clear();
        for (const auto& pid : tree)
            if (!hasEnded(pid))
                running.add(pid + " " + commandLine(pid).joinIntoString(" ").substring(0, 80));
        if (running.isEmpty())
            break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return running;
}

// The child of this program that runs the given executable.
juce::String childRunning(const juce::String& executable, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (const auto& pid : childrenOf(juce::String(getpid())))
            if (commandLine(pid)[0] == executable)
                return pid;
        std::this_thread::sleep_for(50ms);
    }
    return {};
}

struct Host
{
    juce::String description;
    juce::StringArray command;
};

Host standaloneHost()
{
    return {"the standalone app", {WRENLOW_STANDALONE_PATH}};
}

Host vst3Host()
{
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    return {
        "a host of the VST3",
        {self, "--gtest_also_run_disabled_tests", "--gtest_filter=WaitingHost.DISABLED_HoldsTheVst3Editor"}};
}

class HostEnds : public testing::TestWithParam<Host (*)()>
{
};

TEST_P(HostEnds, KilledItsWebViewProcessesEndWithinTwoSeconds)
{
    const auto host = GetParam()();
    juce::ChildProcess process;
    ASSERT_TRUE(process.start(host.command, 0)) << host.description;
    const auto pid = childRunning(host.command[0], 10s);
    ASSERT_TRUE(pid.isNotEmpty()) << host.description << " did not start";

    const auto tree = waitForWebViewTree(pid, 30s);
    ASSERT_FALSE(tree.isEmpty()) << host.description << " never showed its web view";

    ASSERT_EQ(::kill(pid.getIntValue(), SIGKILL), 0);
    process.waitForProcessToFinish(5000);
    const auto left = stillRunningAfter(tree, 2s);
    EXPECT_TRUE(left.isEmpty()) << host.description << ": still running 2 s after the host was killed:\n"
                                << left.joinIntoString("\n");
    // Whatever is left must not keep a core busy meanwhile.
    for (const auto& leftover : tree)
        ::kill(leftover.getIntValue(), SIGKILL);
}

// A host of the VST3 that quits normally when its quit file appears.
struct QuittingVst3Host
{
    QuittingVst3Host()
    {
        quitFile.deleteFile();
        setenv(quitFileVariable, quitFile.getFullPathName().toRawUTF8(), 1);
        started = process.start(command, 0);
        unsetenv(quitFileVariable);
    }

    ~QuittingVst3Host() { quitFile.deleteFile(); }

    // The host's process, once it runs.
    juce::String pid() const { return childRunning(command[0], 10s); }
    bool tellToQuit() const { return quitFile.create(); }

    const juce::File quitFile = juce::File::createTempFile(".quit");
    const juce::StringArray command = vst3Host().command;
    juce::ChildProcess process;
    bool started = false;
};

TEST(HostQuits, ItsWebViewProcessesEndWithinTwoSeconds)
{
    QuittingVst3Host host;
    ASSERT_TRUE(host.started);
    const auto pid = host.pid();
    ASSERT_TRUE(pid.isNotEmpty());
    const auto tree = waitForWebViewTree(pid, 30s);
    ASSERT_FALSE(tree.isEmpty()) << "the host never showed its web view";

    ASSERT_TRUE(host.tellToQuit());
    EXPECT_TRUE(host.process.waitForProcessToFinish(20000)) << "the host did not quit";
    EXPECT_EQ(host.process.getExitCode(), 0u);
    const auto left = stillRunningAfter(tree, 2s);
    EXPECT_TRUE(left.isEmpty()) << "still running 2 s after the host quit:\n" << left.joinIntoString("\n");
}

// JUCE writes the launcher of the web view's helper to a temporary file and
// deletes it when the window closes; a killed host cannot. The next window
// opened removes it (once it is old enough not to be another's just written).
TEST(HostKilled, TheLauncherItLeftGoesWhenTheNextWindowOpens)
{
    const auto host = vst3Host();
    juce::File launcher;
    {
        juce::ChildProcess process;
        ASSERT_TRUE(process.start(host.command, 0));
        const auto pid = childRunning(host.command[0], 10s);
        ASSERT_TRUE(pid.isNotEmpty());
        const auto tree = waitForWebViewTree(pid, 30s);
        ASSERT_FALSE(tree.isEmpty()) << "the host never showed its web view";
        for (const auto& helper : tree)
            if (const auto args = commandLine(helper); args[0].endsWith("_juce_linux_subprocess"))
                launcher = juce::File(args[0]);
        ASSERT_TRUE(launcher.existsAsFile()) << "no helper started through a launcher";

        ASSERT_EQ(::kill(pid.getIntValue(), SIGKILL), 0);
        process.waitForProcessToFinish(5000);
        EXPECT_TRUE(stillRunningAfter(tree, 2s).isEmpty());
        for (const auto& leftover : tree)
            ::kill(leftover.getIntValue(), SIGKILL);
    }
    ASSERT_TRUE(launcher.existsAsFile()) << "the killed host's launcher did not stay behind";
    ASSERT_TRUE(launcher.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::minutes(5)));

    QuittingVst3Host next;
    ASSERT_TRUE(next.started);
    const auto pid = next.pid();
    ASSERT_TRUE(pid.isNotEmpty());
    EXPECT_FALSE(waitForWebViewTree(pid, 30s).isEmpty()) << "the next host never showed its web view";
    EXPECT_FALSE(launcher.exists()) << "still there: " << launcher.getFullPathName();

    ASSERT_TRUE(next.tellToQuit());
    EXPECT_TRUE(next.process.waitForProcessToFinish(20000)) << "the host did not quit";
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostEnds, testing::Values(&standaloneHost, &vst3Host),
                         [](const testing::TestParamInfo<Host (*)()>& param)
                         { return param.param == &standaloneHost ? "Standalone" : "Vst3Host"; });

// Run only as the host of the tests above: opens the VST3's editor on screen
// and keeps it open until the quit file appears (or it is killed).
TEST(WaitingHost, DISABLED_HoldsTheVst3Editor)
{
    const HostXErrorHandler xErrors;
    const IgnoredSigPipe sigPipe;
    auto plugin = load(Format::vst3);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    editor->setTopLeftPosition(20, 20);
    editor->setVisible(true);
    editor->addToDesktop(0);

    const auto quitPath = juce::SystemStats::getEnvironmentVariable(quitFileVariable, {});
    const juce::File quitFile(quitPath);
    pumpMessagesUntil([&] { return quitPath.isNotEmpty() && quitFile.existsAsFile(); }, 120s);

    editor.reset();
    plugin->releaseResources();
    plugin.reset();
    pumpMessagesFor(200ms);
}

} // namespace
} // namespace hosting
