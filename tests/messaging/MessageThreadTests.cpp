// The message thread the plug-ins run on Linux while no host thread drives
// JUCE (the LV2 build always, the VST3 build until the host hands it its run
// loop): it sleeps until there is work and wakes at once for each kind of it,
// whoever gives it. Each case starts the thread as the plug-ins do, waits until
// it sleeps, then gives it work from this, another, thread.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// Last, as the plug-in wrappers include it: the thread opens the X display,
// and Xlib's macros would clash with the headers above.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

namespace wrenlow::messaging
{
namespace
{

using namespace std::chrono_literals;

// Far beyond what anything here takes on a loaded machine: reaching it means
// the thread never woke.
constexpr auto hangBound = 30s;

bool waitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + hangBound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs what could hang on a thread of its own. A hang fails the test and ends
// the program, which cannot go on with a thread stuck in JUCE.
void returnsOrEnd(const char* what, std::function<void()> action)
{
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([action = std::move(action), done] {
        action();
        *done = true;
    }).detach();
    if (!waitUntil([&] { return done->load(); }))
    {
        ADD_FAILURE() << what << " never returned";
        std::fflush(stdout);
        std::_Exit(1);
    }
}

pid_t currentThreadId() { return pid_t(syscall(SYS_gettid)); }

// True while the thread is blocked in poll() with no time limit: asleep, and
// woken only by work. (The kernel shows a thread's system call and its
// arguments; "running" while it is in none.)
bool isAsleep(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    std::string fds, count, timeout;
    if (!(file >> number >> fds >> count >> timeout))
        return false;
    const auto value = std::stoull(timeout, nullptr, 16);
#ifdef SYS_poll
    if (number == SYS_poll)
        return std::int32_t(std::uint32_t(value)) < 0;
#endif
    return number == SYS_ppoll && value == 0; // no timespec: no limit
}

bool onTheMessageThread() { return juce::MessageManager::getInstance()->isThisTheMessageThread(); }

class PluginMessageThread : public testing::Test
{
protected:
    void SetUp() override
    {
        thread.emplace();
        ASSERT_NO_FATAL_FAILURE(findTheThread());
    }

    void TearDown() override
    {
        returnsOrEnd("the thread's end", [this] { thread.reset(); });
    }

    // Which thread runs the messages, once it is asleep.
    void findTheThread()
    {
        auto id = std::make_shared<std::atomic<pid_t>>(0);
        juce::MessageManager::callAsync([id] { *id = currentThreadId(); });
        ASSERT_TRUE(waitUntil([&] { return id->load() != 0; })) << "no message was ever delivered";
        messageThreadId = *id;
        ASSERT_TRUE(waitUntilAsleep());
    }

    testing::AssertionResult waitUntilAsleep() const
    {
        if (waitUntil([this] { return isAsleep(messageThreadId); }))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "the thread never slept in poll() without a time limit";
    }

    // Delivered, on the message thread.
    static testing::AssertionResult aMessageIsDelivered()
    {
        auto where = std::make_shared<std::atomic<int>>(0); // 1 the message thread, 2 another
        juce::MessageManager::callAsync([where] { *where = onTheMessageThread() ? 1 : 2; });
        if (!waitUntil([&] { return where->load() != 0; }))
            return testing::AssertionFailure() << "the message was never delivered";
        if (*where != 1)
            return testing::AssertionFailure() << "the message ran on another thread";
        return testing::AssertionSuccess();
    }

    // As the plug-in formats hold them: JUCE first, then the thread.
    const juce::ScopedJuceInitialiser_GUI juce;
    std::optional<juce::detail::MessageThread> thread;
    pid_t messageThreadId = 0;
};

TEST_F(PluginMessageThread, AMessagePostedFromAnotherThreadIsDelivered)
{
    EXPECT_TRUE(aMessageIsDelivered());
    EXPECT_TRUE(waitUntilAsleep());
}

TEST_F(PluginMessageThread, ADescriptorRegisteredFromAnotherThreadIsWatchedAtOnce)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    auto served = std::make_shared<std::atomic<int>>(0);
    auto servedElsewhere = std::make_shared<std::atomic<bool>>(false);
    returnsOrEnd("registering a descriptor", [&] {
        juce::LinuxEventLoop::registerFdCallback(pipeEnds[0], [served, servedElsewhere](int fd) {
            char byte;
            if (read(fd, &byte, 1) == 1)
                ++*served;
            if (!onTheMessageThread())
                *servedElsewhere = true;
        });
    });

    // Nothing to read yet: it sleeps again, now watching the pipe too.
    ASSERT_TRUE(waitUntilAsleep());
    ASSERT_EQ(write(pipeEnds[1], "x", 1), 1);
    EXPECT_TRUE(waitUntil([&] { return served->load() == 1; })) << "the descriptor was never served";
    EXPECT_FALSE(*servedElsewhere);

    returnsOrEnd("unregistering the descriptor", [&] { juce::LinuxEventLoop::unregisterFdCallback(pipeEnds[0]); });
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_TRUE(waitUntilAsleep());
    EXPECT_TRUE(aMessageIsDelivered());
}

TEST_F(PluginMessageThread, ATimerFiresWhileItSleeps)
{
    struct CountingTimer : juce::Timer
    {
        void timerCallback() override
        {
            if (!onTheMessageThread())
                firedElsewhere = true;
            ++fired;
        }
        std::atomic<int> fired{0};
        std::atomic<bool> firedElsewhere{false};
    };
    auto timer = std::make_shared<CountingTimer>();
    juce::MessageManager::callAsync([timer] { timer->startTimer(10); });
    EXPECT_TRUE(waitUntil([&] { return timer->fired >= 3; })) << "fired " << timer->fired.load() << " times";

    auto stopped = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([timer, stopped] {
        timer->stopTimer();
        *stopped = true;
    });
    ASSERT_TRUE(waitUntil([&] { return stopped->load(); }));
    EXPECT_FALSE(timer->firedElsewhere);
}

// What the destructor does: stopDispatchLoop(), after which nothing more can
// be posted, then stop(). On a loaded machine the thread handles the quit
// message and is asleep again before stop() is called; here always.
TEST_F(PluginMessageThread, StopEndsItAsleepAfterTheQuitMessage)
{
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto gate = std::make_shared<juce::WaitableEvent>();
    juce::MessageManager::callAsync([started, gate] {
        *started = true;
        gate->wait(double(std::chrono::milliseconds(hangBound).count()));
    });
    ASSERT_TRUE(waitUntil([&] { return started->load(); }));
    juce::MessageManager::getInstance()->stopDispatchLoop();
    gate->signal();
    ASSERT_TRUE(waitUntilAsleep());

    returnsOrEnd("the thread's end", [this] { thread.reset(); });
}

// As the VST3 wrapper does when a host's thread takes over and later hands
// the plug-in back to its own thread.
TEST_F(PluginMessageThread, StoppedAndStartedAgainItServesMessages)
{
    returnsOrEnd("stop()", [this] { thread->stop(); });
    EXPECT_FALSE(thread->isRunning());
    thread->start();
    ASSERT_NO_FATAL_FAILURE(findTheThread());
    EXPECT_TRUE(aMessageIsDelivered());
}

} // namespace
} // namespace wrenlow::messaging

int main(int argc, char** argv)
{
    // No X display: its connection comes with a timer that wakes the thread
    // twenty times a second, which would hide a wake-up that never came.
    unsetenv("DISPLAY");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
