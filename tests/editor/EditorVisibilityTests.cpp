// The editor taken off screen and brought back, the ways hosts do it: the page
// is loaded once and stays, and while the window is hidden the editor's timer
// sends the page nothing (a hidden web view would otherwise run scripts for
// nobody, and a restore would be announced to no one).
#include "EditorRig.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using namespace wrenlow::test;

// One way for a host to hide the window and show it again. The editor is put
// on screen by `place`, inside `hostWindow` for the hosts that wrap it in a
// window of their own.
struct HideAndShow
{
    const char* name;
    std::function<void(EditorRig&, juce::Component&)> place, hide, show;
};

void PrintTo(const HideAndShow& way, std::ostream* out)
{
    *out << way.name;
}

const HideAndShow waysToHide[] = {
    // The editor's own window hidden and shown.
    {"OwnWindow", [](EditorRig& rig, juce::Component&) { rig.show(); },
     [](EditorRig& rig, juce::Component&) { rig.editor->setVisible(false); },
     [](EditorRig& rig, juce::Component&) { rig.editor->setVisible(true); }},
    // The host's window around it hidden and shown.
    {"HostWindow",
     [](EditorRig& rig, juce::Component& window)
     {
         window.setSize(rig.editor->getWidth(), rig.editor->getHeight());
         window.addAndMakeVisible(*rig.editor);
         window.setTopLeftPosition(0, 0);
         window.setVisible(true);
         window.addToDesktop(0);
     },
     [](EditorRig&, juce::Component& window) { window.setVisible(false); },
     [](EditorRig&, juce::Component& window) { window.setVisible(true); }},
};

// An editor on screen in one of those ways, with its page loaded.
class EditorVisibility : public ::testing::TestWithParam<HideAndShow>
{
protected:
    void SetUp() override
    {
        GetParam().place(rig, hostWindow);
        ASSERT_TRUE(rig.editor->isShowing());
        ASSERT_TRUE(rig.waitForPage()) << "the page did not load";
    }

    void TearDown() override { hostWindow.removeAllChildren(); }

    void hide()
    {
        GetParam().hide(rig, hostWindow);
        ASSERT_FALSE(rig.editor->isShowing());
    }

    void show()
    {
        GetParam().show(rig, hostWindow);
        ASSERT_TRUE(rig.editor->isShowing());
    }

    juce::var value(const juce::String& script)
    {
        const auto e = rig.evaluate(script);
        EXPECT_TRUE(e.value.has_value()) << script << ": " << e.error;
        return e.value.value_or(juce::var());
    }

    EditorRig rig;
    juce::Component hostWindow;
};

TEST_P(EditorVisibility, ThePageLoadsOnceAndStaysLoadedWhileHiddenAndShownAgain)
{
    // A mark in this document: a second navigation would make a new one without it.
    ASSERT_TRUE(static_cast<bool>(value("window.__firstDocument = true")));

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("round " + juce::String(round));
        hide();
        pumpMessagesFor(200ms);
        show();

        // A reload would have been asked for by now; give it the time a load takes.
        EXPECT_FALSE(rig.waitFor("window.__firstDocument !== true", 2s)) << "the page was loaded again";
        EXPECT_EQ(value("location.href").toString(), juce::WebBrowserComponent::getResourceProviderRoot());
    }
}

TEST_P(EditorVisibility, TheTimerSendsNothingWhileHiddenAndCatchesUpWhenShown)
{
    auto& processor = rig.processor();
    processor.meterChannels = 2;
    processor.meterL = 0.5f;
    processor.meterR = 0.5f;

    // Count what reaches the page: the level pushes and the restore announcements.
    ASSERT_TRUE(static_cast<bool>(value(R"(
        window.__pushes = { levels: 0, presetChanged: 0 };
        window.updateLEDMeter = () => window.__pushes.levels++;
        window.__JUCE__.backend.addEventListener("presetChanged", () => window.__pushes.presetChanged++);
        true)")));
    ASSERT_TRUE(rig.waitFor("window.__pushes.levels > 0")) << "levels arrive while the editor is shown";

    hide();
    // Scripts the web view runs in the order they were sent, so whatever the
    // timer sent before the window went is counted before this.
    ASSERT_TRUE(static_cast<bool>(value("window.__pushes.levels = 0; true")));

    // Meanwhile the host restores a state, which the page must hear of later.
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pumpMessagesFor(
        std::chrono::milliseconds(15 * wrenlow::editor::CalvenorDigitalDelayAudioProcessorEditor::timerIntervalMs));

    EXPECT_EQ(value("JSON.stringify(window.__pushes)").toString(), R"({"levels":0,"presetChanged":0})");

    show();
    EXPECT_TRUE(rig.waitFor("window.__pushes.levels > 0")) << "levels come back with the window";
    EXPECT_TRUE(rig.waitFor("window.__pushes.presetChanged === 1"))
        << value("JSON.stringify(window.__pushes)").toString();
}

INSTANTIATE_TEST_SUITE_P(WaysToHide, EditorVisibility, ::testing::ValuesIn(waysToHide),
                         [](const ::testing::TestParamInfo<HideAndShow>& way)
                         { return std::string(way.param.name); });

// A level that holds (silence, a sustained note) is sent once, not on every
// tick; a page that loads again is sent it afresh, or its meter would stay dark.
TEST(EditorMeter, AHeldLevelIsSentOnceAndAgainToAPageThatLoadsAgain)
{
    EditorRig rig;
    rig.show();
    ASSERT_TRUE(rig.waitForPage());
    auto& processor = rig.processor();
    processor.meterChannels = 1;
    processor.meterL = 0.5f;

    const auto litSegments = "document.querySelectorAll('#led-meter .led-segment[class*=active]').length";
    ASSERT_TRUE(rig.waitFor(juce::String(litSegments) + " > 0"));
    ASSERT_TRUE(static_cast<bool>(rig.valueOf(R"(
        window.__levels = 0;
        const shown = window.updateLEDMeter;
        window.updateLEDMeter = (level) => { window.__levels++; shown(level); };
        true)")));
    processor.meterL = 0.25f;
    ASSERT_TRUE(rig.waitFor("window.__levels === 1"));
    pumpMessagesFor(std::chrono::milliseconds(15 * wrenlow::editor::CalvenorDigitalDelayAudioProcessorEditor::timerIntervalMs));
    EXPECT_EQ(int(rig.valueOf("window.__levels")), 1) << "a held level is sent again";

    ASSERT_TRUE(static_cast<bool>(rig.valueOf("window.__reloaded = true; location.reload(); true")));
    ASSERT_TRUE(rig.waitFor("window.__reloaded !== true && document.readyState === 'complete'"));
    EXPECT_TRUE(rig.waitFor(juce::String(litSegments) + " > 0")) << "the page that loaded again shows no level";
}

} // namespace
