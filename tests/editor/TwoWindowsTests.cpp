// Several plug-in windows in one host process: they share one web-view helper
// and one WebKit web process, and each page still talks to its own processor
// only. Closing one leaves the others as they were.
#include "EditorRig.h"
#include "support/ProcessTree.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace
{

using namespace wrenlow::test;

// The helpers this program started since `before`.
juce::StringArray newHelpers(const juce::StringArray& before)
{
    juce::StringArray started;
    for (const auto& child : childrenOf(juce::String(getpid())))
        if (!before.contains(child))
            started.add(child);
    return started;
}

juce::var call(EditorRig& rig, const juce::String& function, const juce::String& argument = {})
{
    return rig.awaitInPage("import('/js/juce/index.js').then((juce) => juce.getNativeFunction('" + function +
                           "')(" + (argument.isEmpty() ? juce::String() : juce::JSON::toString(argument)) +
                           "))");
}

juce::var feedbackOnThePage(EditorRig& rig)
{
    return rig.awaitInPage(
        "import('/js/juce/index.js').then((juce) => juce.getSliderState('feedback').getNormalisedValue())");
}

class TwoWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        before = childrenOf(juce::String(getpid()));
        // Each window's processor in a language of its own, so that each page
        // shows whose answers it gets.
        first = openShowing(1, 0);
        second = openShowing(2, 720);
        ASSERT_TRUE(first && second);
    }

    std::unique_ptr<EditorRig> openShowing(int language, int x)
    {
        auto rig = std::make_unique<EditorRig>();
        rig->processor().uiLanguage = language;
        rig->show(x, 0);
        if (!rig->waitForPage())
        {
            ADD_FAILURE() << "a page did not load";
            return {};
        }
        return rig;
    }

    juce::StringArray before;
    std::unique_ptr<EditorRig> first, second;
};

TEST_F(TwoWindows, ShareOneHelperAndOneWebProcessAndEachPageAnswersForItsOwnProcessor)
{
    const auto helpers = newHelpers(before);
    ASSERT_EQ(helpers.size(), 1) << "helpers: " << helpers.joinIntoString(" ");
    EXPECT_EQ(webProcessesUnder(helpers[0]).size(), 1) << "web processes under the helper";

    EXPECT_EQ(call(*first, "getUiLanguage").toString(), "fr");
    EXPECT_EQ(call(*second, "getUiLanguage").toString(), "zh-Hans");

    // A name beyond ASCII, saved from each page, lands in that page's processor.
    EXPECT_TRUE(static_cast<bool>(call(*first, "savePreset", juce::String::fromUTF8("Écho d’été"))));
    EXPECT_TRUE(static_cast<bool>(call(*second, "savePreset", juce::String::fromUTF8("回声 第二"))));
    EXPECT_EQ(first->processor().presetManager.getCurrentPresetName(), juce::String::fromUTF8("Écho d’été"));
    EXPECT_EQ(second->processor().presetManager.getCurrentPresetName(), juce::String::fromUTF8("回声 第二"));

    // A parameter moved in one processor shows in its page and not in the other.
    const auto otherBefore = double(feedbackOnThePage(*second));
    first->processor().apvts.getParameter("feedback")->setValueNotifyingHost(0.125f);
    EXPECT_TRUE(
        pumpMessagesUntil([&] { return std::abs(double(feedbackOnThePage(*first)) - 0.125) < 1.0e-6; }, 5s));
    EXPECT_DOUBLE_EQ(double(feedbackOnThePage(*second)), otherBefore);
}

TEST_F(TwoWindows, ClosingOneLeavesTheOtherWorkingAndANewOneJoinsIt)
{
    const auto helpers = newHelpers(before);
    ASSERT_EQ(helpers.size(), 1);
    const auto webProcesses = webProcessesUnder(helpers[0]);

    ASSERT_TRUE(static_cast<bool>(second->valueOf("window.__stillTheSamePage = true")));
    first.reset();
    pumpMessagesFor(500ms);

    // The other page was neither reloaded nor stopped, and still moves its processor.
    EXPECT_FALSE(second->editor->hasPanelStopped());
    EXPECT_TRUE(static_cast<bool>(second->valueOf("window.__stillTheSamePage === true")));
    second->awaitInPage("import('/js/juce/index.js').then((juce) => { "
                        "juce.getSliderState('feedback').setNormalisedValue(0.75); return true; })");
    EXPECT_TRUE(pumpMessagesUntil(
        [&] {
            return std::abs(second->processor().apvts.getParameter("feedback")->getValue() - 0.75f) < 1.0e-6f;
        },
        5s));
    EXPECT_EQ(newHelpers(before), helpers) << "the helper lives on for the other window";
    EXPECT_EQ(webProcessesUnder(helpers[0]), webProcesses) << "and so does its web process";

    // A window opened now joins them.
    auto third = openShowing(0, 0);
    ASSERT_TRUE(third);
    EXPECT_EQ(call(*third, "getUiLanguage").toString(), "en");
    EXPECT_EQ(newHelpers(before), helpers);
    EXPECT_EQ(webProcessesUnder(helpers[0]), webProcesses);

    // With the last window the helper goes.
    third.reset();
    second.reset();
    EXPECT_TRUE(pumpMessagesUntil([&] { return newHelpers(before).isEmpty(); }, 10s))
        << "helpers left: " << newHelpers(before).joinIntoString(" ");
}

// Two windows at different host scales on a desktop at 2: GTK's scale is one
// for the helper, so it comes down to the smaller host's, and the page of the
// window opened first must be zoomed again to fill its window at its own
// size. CTest runs this suite on such a screen only (tests/editor/CMakeLists.txt).
TEST(TwoWindowsOnAScaledScreen, EachPageFillsItsWindowAtItsOwnSizeWhateverTheOthersScale)
{
    struct Window
    {
        double hostScale;
        EditorRig rig;
        juce::Component host;
    };
    std::array<std::unique_ptr<Window>, 2> windows;
    const std::array<double, 2> hostScales{2.0, 1.0};
    for (size_t i = 0; i < windows.size(); ++i)
    {
        windows[i] = std::make_unique<Window>();
        auto& w = *windows[i];
        w.hostScale = hostScales[i];
        w.host.addAndMakeVisible(*w.rig.editor);
        w.rig.editor->setScaleFactor(float(w.hostScale));
        w.host.setSize(w.rig.editor->getBoundsInParent().getWidth(),
                       w.rig.editor->getBoundsInParent().getHeight());
        w.host.setTopLeftPosition(0, int(i) * 420);
        w.host.addToDesktop(0);
        w.host.setVisible(true);
        ASSERT_TRUE(w.rig.waitForPage()) << "window " << i;
    }
    pumpMessagesFor(500ms);

    for (auto& w : windows)
    {
        SCOPED_TRACE("the window at host scale " + juce::String(w->hostScale));
        const auto seen =
            w->rig.valueOf("(() => { const s = document.createElement('span'); s.textContent = 'FEEDBACK';"
                           " s.style.cssText = 'position: absolute; visibility: hidden; font-size: 10px';"
                           " document.body.append(s); const size = getComputedStyle(s).fontSize; s.remove();"
                           " return [innerWidth, innerHeight, size]; })()");
        ASSERT_TRUE(seen.isArray()) << juce::JSON::toString(seen);
        EXPECT_EQ(int(seen[0]), Editor::width) << "the page's width in CSS pixels";
        EXPECT_EQ(int(seen[1]), Editor::height) << "the page's height in CSS pixels";
        EXPECT_EQ(seen[2].toString(), "10px") << "text given 10px";
    }
    for (auto& w : windows)
        w->host.removeAllChildren();
}

} // namespace
