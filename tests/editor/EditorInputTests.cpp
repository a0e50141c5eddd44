// The page's controls driven by real input events (xdotool through the X
// server) in the real editor window, checked on the processor's side.
#include "EditorRig.h"
#include "support/HostEventLog.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using namespace wrenlow::test;

// One window and one loaded page serve all the tests of this suite. Parameters and the current
// preset carry over from one test to the next, so each test must first set the values it depends
// on.
class EditorInput : public ::testing::Test
{
protected:
    // Readiness is only recorded here and then asserted in SetUp, so every test reports a page
    // that did not load. The second wait is skipped when the first fails.
    static void SetUpTestSuite()
    {
        rig = std::make_unique<EditorRig>();
        rig->show(40, 40);
        // Loaded, primed (the read-outs come from the plug-in) and the preset
        // bar has asked for the current name.
        pageReady = rig->waitForPage() &&
                    rig->waitFor("document.getElementById('feedback-value').textContent === '30%' && "
                                 "document.querySelectorAll('.led-segment').length === 14");
    }

    // The rig is held by a static; without this it would be destroyed only after main has
    // returned.
    static void TearDownTestSuite() { rig.reset(); }

    // A fatal failure here keeps the test body from running. Asking xdotool for its version is a
    // cheap way to find out whether it can be started at all.
    void SetUp() override
    {
        ASSERT_TRUE(pageReady) << "the page did not load";
        ASSERT_TRUE(xdotool({"version"})) << "xdotool is needed";
    }

    // A script that fails is recorded as a failure and yields a void var, which converts to 0 or
    // an empty string, so the test can go on.
    static juce::var value(const juce::String& script)
    {
        const auto e = rig->evaluate(script);
        EXPECT_TRUE(e.value.has_value()) << script << ": " << e.error;
        return e.value.value_or(juce::var());
    }

    // The centre of an element of the page, in screen coordinates.
    static juce::Point<int> screenCentreOf(const juce::String& selector)
    {
        // The rectangle is relative to the page, so the editor's screen position is added: an
        // editor at x 40 and a centre at 100.4 give 140. The selector is placed between single
        // quotes and must not contain one.
        const auto rect =
            value("(() => { const r = document.querySelector('" + selector +
                  "').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()");
        const auto origin = rig->editor->getScreenPosition();
        return {origin.x + juce::roundToInt(double(rect[0])), origin.y + juce::roundToInt(double(rect[1]))};
    }

    static void moveTo(juce::Point<int> p)
    {
        EXPECT_TRUE(xdotool({"mousemove", juce::String(p.x), juce::String(p.y)}));
        pumpMessagesFor(30ms);
    }

    // Returns without running the message loop after the click, so callers wait for the effect
    // they expect.
    static void click(const juce::String& selector)
    {
        moveTo(screenCentreOf(selector));
        EXPECT_TRUE(xdotool({"click", "1"}));
    }

    static juce::String text(const juce::String& selector)
    {
        return value("document.querySelector('" + selector + "').textContent").toString();
    }

    static inline std::unique_ptr<EditorRig> rig;
    static inline bool pageReady = false;
};

TEST_F(EditorInput, DraggingTheFeedbackKnobIsOneHostGesture)
{
    auto& audio = rig->audio;
    audio.set("feedback", 30.0f);
    // The page must show the starting value before the drag, or the knob could start from an older
    // one.
    ASSERT_TRUE(rig->waitFor("document.getElementById('feedback-value').textContent === '30%'"));

    // Attached after the value was set, so that change is not taken for part of the drag.
    HostEventLog host(rig->processor());
    const auto start = screenCentreOf("#feedback-knob .knob-visual");
    // 40 px upward, in steps, then off the knob sideways: the drag goes on.
    EXPECT_TRUE(dragUpAndAside(start, moveTo));

    // The drag has to raise feedback from 30 to exactly 50. The further 200 ms let the end of the
    // gesture and any stray event reach the log before it is examined.
    const bool arrived = pumpMessagesUntil([&] { return audio.get("feedback") == 50.0f; }, 10s);
    pumpMessagesFor(200ms);
    ASSERT_TRUE(arrived) << audio.get("feedback") << " " << host.text();

    const auto& events = host.events();
    ASSERT_FALSE(events.empty());
    // Begin must come first and end last. With exactly one of each, counted below, every other
    // event lies inside the one gesture.
    EXPECT_EQ(host.indexOf("begin", "feedback"), 0) << host.text();
    EXPECT_EQ(events.back().what + " " + events.back().id, "end feedback") << host.text();
    int begins = 0, ends = 0;
    for (const auto& event : events)
    {
        begins += event.what == "begin" ? 1 : 0;
        ends += event.what == "end" ? 1 : 0;
        EXPECT_EQ(event.id, "feedback") << event.what << " touched another parameter";
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(rig->waitFor("document.getElementById('feedback-value').textContent === '50%'"));
}

TEST_F(EditorInput, NextLoadsTheNextFactoryPresetAndTheKnobsFollow)
{
    auto& presets = rig->processor().presetManager;
    // Starts from the first preset, so Next must lead to list[1] and Previous back to list[0].
    ASSERT_TRUE(presets.loadPresetByName(presets.getPresetList()[0]));
    const auto list = presets.getPresetList();
    ASSERT_GE(list.size(), 3);

    click("#nextPreset");
    ASSERT_TRUE(pumpMessagesUntil([&] { return presets.getCurrentPresetName() == list[1]; }, 10s))
        << presets.getCurrentPresetName();
    // JSON::toString quotes and escapes the name, making it a valid string literal in the script.
    EXPECT_TRUE(rig->waitFor("document.getElementById('presetName').textContent === " +
                             juce::JSON::toString(list[1])));

    auto& audio = rig->audio;
    const auto percent = [](float v) { return juce::String(juce::roundToInt(v)) + "%"; };
    EXPECT_TRUE(rig->waitFor("document.getElementById('feedback-value').textContent === '" +
                             percent(audio.get("feedback")) + "'"));
    EXPECT_TRUE(rig->waitFor("document.getElementById('wet-value').textContent === '" +
                             percent(audio.get("wet")) + "'"));
    // The read-out is compared in milliseconds only while sync is off, which depends on the preset
    // just loaded.
    if (audio.get("sync") < 0.5f)
    {
        EXPECT_TRUE(rig->waitFor("document.getElementById('time-value').textContent === '" +
                                 juce::String(juce::roundToInt(audio.get("time"))) + " ms'"));
    }

    click("#prevPreset");
    EXPECT_TRUE(pumpMessagesUntil([&] { return presets.getCurrentPresetName() == list[0]; }, 10s));
}

TEST_F(EditorInput, AHostRestoreUpdatesTheShownPresetName)
{
    auto& processor = rig->processor();
    auto& presets = processor.presetManager;
    const auto list = presets.getPresetList();
    ASSERT_GE(list.size(), 3);

    ASSERT_TRUE(presets.loadPresetByName(list[2]));
    juce::MemoryBlock saved;
    processor.getStateInformation(saved);
    // Moves to another preset before the restore; otherwise the page would already show the
    // expected name and the test would prove nothing.
    ASSERT_TRUE(presets.loadPresetByName(list[0]));

    processor.setStateInformation(saved.getData(), int(saved.getSize()));
    EXPECT_TRUE(rig->waitFor("document.getElementById('presetName').textContent === " +
                             juce::JSON::toString(list[2])));
}

TEST_F(EditorInput, TheMeterLightsWhileSignalIsProcessed)
{
    auto& audio = rig->audio;
    // With only the dry signal, no echo of the sine can keep the meter lit during the silent part.
    audio.set("dry", 100.0f);
    audio.set("wet", 0.0f);
    const auto lit = [] { return "document.querySelectorAll('.led-segment[class*=active]').length"; };

    // A block of 480 samples is 10 ms at 48 kHz, and the loop then runs for 10 ms, so audio
    // advances at roughly real speed while the page gets time to redraw. The phase is kept across
    // blocks to avoid a jump in the sine at each boundary.
    const auto play = [&](float amplitude, std::chrono::milliseconds duration)
    {
        const int block = 480;
        Channels input(2, std::vector<float>(size_t(block)));
        double phase = 0.0;
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
        {
            for (int i = 0; i < block; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0)
                input[0][size_t(i)] = input[1][size_t(i)] = amplitude * float(std::sin(phase));
            audio.run(input, block);
            pumpMessagesFor(10ms);
        }
    };

    play(0.5f, 600ms);
    EXPECT_EQ(int(value(lit())), 14) << "a loud sine fills the meter";
    EXPECT_GE(int(value("document.querySelectorAll('.led-segment.active-high').length")), 4);

    play(0.0f, 600ms);
    EXPECT_EQ(int(value(lit())), 0) << "silence empties it";
}

} // namespace
