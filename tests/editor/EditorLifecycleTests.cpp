#include "EditorRig.h"
#include "editor/NativeFunctions.h"
#include "support/HostEventLog.h"
#include "support/ProcessTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace
{

using namespace wrenlow::test;

// Processes blocks of a sine on its own thread for as long as it lives, as a
// host's audio thread would while the user opens and closes the window.
class AudioThread
{
public:
    explicit AudioThread(CalvenorDigitalDelayAudioProcessor& processorToRun)
        : processor(processorToRun), thread([this] { run(); })
    {
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    int blocks() const { return processed.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        while (!stop)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += 0.05)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample(channel, i, 0.5f * float(std::sin(phase)));
            processor.processBlock(buffer, midi);
            ++processed;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    CalvenorDigitalDelayAudioProcessor& processor;
    std::atomic<bool> stop{false};
    std::atomic<int> processed{0};
    std::thread thread;
};

// Processes whose parent is this program (the web view's helpers), by pid.
juce::StringArray childProcesses()
{
    return childrenOf(juce::String(getpid()));
}

int childProcessCount()
{
    return childProcesses().size();
}

// Shows the rig's window and waits for its page; `helper` is the one child
// process this program has now and did not have `before` (the web view's).
void showAndFindTheHelper(EditorRig& rig, const juce::StringArray& before, juce::String& helper)
{
    rig.show();
    ASSERT_TRUE(rig.waitForPage());
    juce::StringArray started;
    for (const auto& child : childProcesses())
        if (!before.contains(child))
            started.add(child);
    ASSERT_EQ(started.size(), 1) << "new children: " << started.joinIntoString(" ");
    helper = started[0];
}

TEST(EditorLifecycle, OpensAndClosesAHundredTimesWhileAudioRuns)
{
    EditorRig rig;
    rig.close();
    AudioThread audio(rig.processor());
    const int childrenBefore = childProcessCount();

    for (int round = 0; round < 100; ++round)
    {
        SCOPED_TRACE("round " + juce::String(round));
        rig.open();
        rig.show(20 * (round % 10), 0);

        // Let the timer run and, now and then, the page load and a dialog
        // open; the close must end that dialog.
        if (round % 10 == 0)
        {
            ASSERT_TRUE(rig.waitForPage());
            auto functions =
                wrenlow::editor::withNativeFunctions({}, rig.processor(), rig.editor->getDialogs())
                    .getNativeFunctions();
            functions["savePresetWithDialog"]({}, [](juce::var) {});
            EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        }
        else
        {
            pumpMessagesFor(std::chrono::milliseconds(40 + 10 * (round % 7)));
        }

        rig.close();
        pumpMessagesFor(10ms);
    }

    // Nothing is left on screen, and the web view's helpers have gone.
    EXPECT_TRUE(pumpMessagesUntil(
        [] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5s));
    EXPECT_TRUE(pumpMessagesUntil([] { return juce::Desktop::getInstance().getNumComponents() == 0; }, 5s));
    EXPECT_TRUE(pumpMessagesUntil([&] { return childProcessCount() <= childrenBefore; }, 10s))
        << childProcessCount() << " helper processes left";
    EXPECT_GT(audio.blocks(), 100);
}

// Children of this program that ended by a signal, as SIGCHLD reports them
// before JUCE reaps them: a helper that crashes on its way out, or one JUCE
// had to kill because it would not leave.
class SignalledChildren
{
public:
    SignalledChildren()
    {
        count = 0;
        lastSignal = 0;
        struct sigaction action
        {
        };
        action.sa_sigaction = [](int, siginfo_t* info, void*)
        {
            if (info->si_code == CLD_KILLED || info->si_code == CLD_DUMPED)
            {
                ++count;
                lastSignal = info->si_status;
            }
        };
        action.sa_flags = SA_SIGINFO | SA_NOCLDSTOP | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGCHLD, &action, &previous);
    }

    ~SignalledChildren() { sigaction(SIGCHLD, &previous, nullptr); }

    int seen() const { return count.load(); }
    int signal() const { return lastSignal.load(); }

private:
    static inline std::atomic<int> count{0};
    static inline std::atomic<int> lastSignal{0};
    struct sigaction previous
    {
    };
};

TEST(EditorLifecycle, TheWebViewHelperLeavesOnItsOwnWhenTheEditorCloses)
{
    EditorRig rig;
    rig.close();
    const SignalledChildren signalled;

    // Its way out used to crash now and then, so a few rounds.
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE("round " + juce::String(round));
        rig.open();
        rig.show();
        ASSERT_TRUE(rig.waitForPage());
        rig.close();
        pumpMessagesFor(50ms);
    }

    EXPECT_EQ(signalled.seen(), 0) << "a helper ended by signal " << signalled.signal();
}

// The page's drag of FEEDBACK, begun and never ended.
void beginADragOnThePage(EditorRig& rig, const HostEventLog& host)
{
    rig.valueOf(
        "import('/js/juce/index.js').then((juce) => juce.getSliderState('feedback').sliderDragStarted()); "
        "true");
    ASSERT_TRUE(pumpMessagesUntil([&] { return !host.shape().empty(); }, 5s)) << "the drag did not begin";
    ASSERT_EQ(host.shape().back(), "begin feedback");
}

// A drag the page never ends (the window closed, the page's process gone
// mid-drag) is ended for it: a host ignores its automation of a parameter
// while a gesture on it is open.
TEST(EditorLifecycle, AGestureLeftOpenByThePageIsEndedWhenTheWindowCloses)
{
    EditorRig rig;
    rig.show();
    ASSERT_TRUE(rig.waitForPage());
    HostEventLog host(rig.processor());
    ASSERT_NO_FATAL_FAILURE(beginADragOnThePage(rig, host));
    rig.close();
    EXPECT_EQ(host.shape().back(), "end feedback");
}

// The helper dies (a crash, or a user's kill) while the editor stays open
// and its timer keeps pushing to the page. A host that leaves SIGPIPE at its
// default, as this test program does, must live on; the window says the
// panel stopped, and a new window brings it back.
TEST(EditorLifecycle, AHelperThatDiesStopsThePanelNotTheHost)
{
    struct sigaction defaultAction
    {
    }, previous{};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    sigaction(SIGPIPE, &defaultAction, &previous);

    const auto before = childProcesses();
    EditorRig rig;
    juce::String helper;
    ASSERT_NO_FATAL_FAILURE(showAndFindTheHelper(rig, before, helper));
    HostEventLog host(rig.processor());
    ASSERT_NO_FATAL_FAILURE(beginADragOnThePage(rig, host));
    ASSERT_EQ(kill(helper.getIntValue(), SIGKILL), 0);

    // Many ticks after the helper's end.
    EXPECT_TRUE(pumpMessagesUntil([&] { return rig.editor->hasPanelStopped(); }, 5s));
    EXPECT_EQ(host.shape().back(), "end feedback") << "the drag the page had begun is still open";
    pumpMessagesFor(1s);
    EXPECT_FALSE(rig.webView().isVisible());
    // The window shows its one line where the page was.
    const auto image = rig.editor->createComponentSnapshot(rig.editor->getLocalBounds());
    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt(x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT(lit, 200) << "no message drawn";

    rig.close();
    rig.open();
    rig.show();
    EXPECT_TRUE(rig.waitForPage()) << "a new window did not bring the panel back";
    EXPECT_FALSE(rig.editor->hasPanelStopped());
    rig.close();
    sigaction(SIGPIPE, &previous, nullptr);
}

// WebKit's web process, which runs the page, dies while the helper lives: the
// page can show and answer nothing, and the panel stops as when the helper
// dies, its drag ended.
TEST(EditorLifecycle, APageWhoseProcessDiesStopsThePanelAndEndsItsDrag)
{
    const auto before = childProcesses();
    EditorRig rig;
    juce::String helper;
    ASSERT_NO_FATAL_FAILURE(showAndFindTheHelper(rig, before, helper));
    const auto webProcess = webProcessesUnder(helper)[0];
    ASSERT_TRUE(webProcess.isNotEmpty()) << "the helper runs no WebKit web process";

    HostEventLog host(rig.processor());
    ASSERT_NO_FATAL_FAILURE(beginADragOnThePage(rig, host));
    ASSERT_EQ(kill(webProcess.getIntValue(), SIGKILL), 0);

    EXPECT_TRUE(pumpMessagesUntil([&] { return rig.editor->hasPanelStopped(); }, 10s))
        << "the window did not notice that its page had gone";
    EXPECT_EQ(host.shape().back(), "end feedback") << "the drag the page had begun is still open";
    rig.close();
}

// A panel needs no real-time threads, and a real-time WebKit thread that
// yields to the helper's main thread starved it on busy cores (the window
// then took seconds to show). This program may run real-time threads (as
// root, or with an RLIMIT_RTPRIO): none of the helper's processes may.
TEST(EditorLifecycle, TheHelperAndWebKitUnderItRunNoRealTimeThreads)
{
    const auto before = childProcesses();
    EditorRig rig;
    juce::String helper;
    ASSERT_NO_FATAL_FAILURE(showAndFindTheHelper(rig, before, helper));

    auto tree = descendantsOf(helper);
    tree.insert(0, helper);
    juce::StringArray realTime;
    EXPECT_GE(tree.size(), 3) << "the helper, WebKit's web and network processes";
    for (const auto& pid : tree)
        for (const auto& task :
             juce::File("/proc/" + pid + "/task").findChildFiles(juce::File::findDirectories, false))
        {
            // The scheduling policy is the 41st field of stat: 1 FIFO, 2 round robin.
            const auto stat = task.getChildFile("stat").loadFileAsString();
            const auto fields =
                juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false).trim(), true);
            if (fields.size() > 38 && (fields[38] == "1" || fields[38] == "2"))
                realTime.add(nameOf(pid) + "/" + task.getChildFile("comm").loadFileAsString().trim());
        }
    EXPECT_TRUE(realTime.isEmpty()) << "real-time threads: " << realTime.joinIntoString(", ");
}

} // namespace

TEST(EditorLifecycle, ThePlugInsProcessorOpensItsEditorAtItsFixedSizeAndClosesIt)
{
    wrenlow::test::ProcessorRig rig{2, 48000.0, 512, &wrenlow::editor::createEditor};
    EXPECT_TRUE(rig.processor.hasEditor());
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor(rig.processor.createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->getWidth(), 700);
        EXPECT_EQ(editor->getHeight(), 196);
        EXPECT_FALSE(editor->isResizable());
        // As a host's wrapper does before deleting the editor.
        rig.processor.editorBeingDeleted(editor.get());
    }
}
