// Hosts save and restore state on threads of their own while the page works
// the preset library on the message thread. This test runs both at once; in
// the ThreadSanitizer build (see the Makefile's test-tsan) any data race
// between them fails the run.

#include "state/StateSupport.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace wrenlow;
using namespace wrenlow::test;

TEST(StateRace, HostSaveRestoreAgainstPresetOperations)
{
    // Its own home: the user presets written and deleted here stay out of
    // every other test's way.
    const TemporaryHome home;
    Processor processor;
    auto& presets = processor.presetManager;
    const auto factoryNames = presets.getPresetList();
    ASSERT_FALSE(factoryNames.isEmpty());

    // A blob from elsewhere, so that restores keep switching name, language and values.
    juce::MemoryBlock foreignBlob;
    {
        Processor other;
        other.uiLanguage = 2;
        other.presetManager.setCurrentPresetName("From the host");
        setPlain(other, "time", 100.0f);
        setPlain(other, "wet", 75.0f);
        foreignBlob = save(other);
    }

    constexpr int messageIterations = 60;
    constexpr int minimumHostIterations = 100;
    std::atomic<bool> hostStarted{false};
    std::atomic<bool> messageThreadDone{false};
    const auto counterBefore = processor.presetChangeCounter.load();
    int restores = 0; // host thread only; read after join

    std::thread host(
        [&]
        {
            hostStarted = true;
            juce::MemoryBlock saved;
            for (int i = 0; i < minimumHostIterations || !messageThreadDone.load(); ++i)
            {
                processor.getStateInformation(saved);
                restore(processor, i % 2 == 0 ? saved : foreignBlob);
                ++restores;
            }
        });
    while (!hostStarted.load())
        std::this_thread::yield();

    for (int i = 0; i < messageIterations; ++i)
    {
        const auto userName = "Race " + juce::String(i % 3);
        EXPECT_TRUE(presets.savePreset(userName));
        EXPECT_TRUE(presets.loadPresetByName(factoryNames[i % factoryNames.size()]));
        EXPECT_TRUE(presets.loadPresetByName(userName));
        EXPECT_GE(presets.getPresetList().size(), factoryNames.size());
        presets.nextPresetName();
        presets.previousPresetName();
        presets.getCurrentPresetName();
        if (i % 2 == 1)
            presets.deletePresetByName("Race " + juce::String((i + 1) % 3));
        processor.uiLanguage = i % 3;

        // What the message loop would run meanwhile: the parameter tree's
        // timer, which copies parameter values into the tree.
        juce::Timer::callPendingTimersSynchronously();
    }
    messageThreadDone = true;
    host.join();

    EXPECT_EQ(processor.presetChangeCounter.load(), counterBefore + restores);

    // The instance is still whole: what it saves now reads back into a fresh one.
    const auto finalBlob = save(processor);
    Processor copy;
    restore(copy, finalBlob);
    EXPECT_EQ(copy.presetManager.getCurrentPresetName(), presets.getCurrentPresetName());
    EXPECT_EQ(copy.uiLanguage.load(), processor.uiLanguage.load());
    const auto restored = snapshot(copy);
    for (const auto& [id, value] : snapshot(processor))
        EXPECT_NEAR(restored.at(id), value, 1.0e-3f) << id;
}
