// The panel positions that the app's and the hosted plug-in's real-input
// tests click at (support/PanelLayout.h), against the page as WebKit lays it out.
#include "EditorRig.h"
#include "support/PanelLayout.h"

#include <gtest/gtest.h>

namespace
{

using namespace wrenlow::test;

// The tests share one editor and its loaded page, so a test that changes the page should put it
// back for the next.
class PanelLayout : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        rig = std::make_unique<EditorRig>();
        rig->show();
        // Waits for the read-out's text as well as the load, since its box is measured. The
        // outcome is kept in a flag so that SetUp can fail each test with a clear message.
        pageReady = rig->waitForPage() &&
                    rig->waitFor("document.getElementById('feedback-value').textContent === '30%'");
    }

    // Destroys the editor while the test program is still running; left to static destruction, it
    // would go only after main had returned.
    static void TearDownTestSuite() { rig.reset(); }

    void SetUp() override { ASSERT_TRUE(pageReady) << "the page did not load"; }

    // The element's box in page pixels, rounded: [x, y, width, height].
    static panel::Box boxOf(const juce::String& element)
    {
        // The argument is a JavaScript expression, not an id, and is pasted into the script as it
        // stands. The arrow function keeps r out of the page's globals.
        const auto e =
            rig->evaluate("(() => { const r = " + element +
                          ".getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; })()");
        EXPECT_TRUE(e.value.has_value()) << element << ": " << e.error;
        const auto r = e.value.value_or(juce::var());
        const auto at = [&](int i) { return juce::roundToInt(double(r[i])); };
        return {at(0), at(1), at(2), at(3)};
    }

    // Integer division drops half a pixel on odd sizes: a width of 25 at x 10 gives 22, not 22.5,
    // which the one-pixel tolerance absorbs.
    static panel::Spot centreOf(const panel::Box& b) { return {b.x + b.width / 2, b.y + b.height / 2}; }

    // Static because the test framework builds a new fixture object for each test.
    static inline std::unique_ptr<EditorRig> rig;
    static inline bool pageReady = false;
};

// Within a pixel: the tests aim at centres and crop whole boxes.
void expectNear(const panel::Spot& expected, const panel::Spot& measured, const char* what)
{
    EXPECT_NEAR(expected.x, measured.x, 1) << what << " is now at " << measured.x << ", " << measured.y;
    EXPECT_NEAR(expected.y, measured.y, 1) << what << " is now at " << measured.x << ", " << measured.y;
}

// A difference of exactly one passes: for an expected 100, 99 to 101 are accepted. Each message
// carries the whole measured box, so a moved element can be read off one failure.
void expectNear(const panel::Box& expected, const panel::Box& measured, const char* what)
{
    const auto text = juce::String(measured.x) + ", " + juce::String(measured.y) + ", " +
                      juce::String(measured.width) + ", " + juce::String(measured.height);
    EXPECT_NEAR(expected.x, measured.x, 1) << what << " is now " << text;
    EXPECT_NEAR(expected.y, measured.y, 1) << what << " is now " << text;
    EXPECT_NEAR(expected.width, measured.width, 1) << what << " is now " << text;
    EXPECT_NEAR(expected.height, measured.height, 1) << what << " is now " << text;
}

TEST_F(PanelLayout, TheControlsAreWhereTheRealInputTestsAim)
{
    const auto byId = [](const char* id) { return juce::String("document.getElementById('") + id + "')"; };
    // Pins the panel to the page's top left corner at its full size, so page pixels and panel
    // pixels are the same for the checks below.
    expectNear(panel::Box{0, 0, panel::width, panel::height}, boxOf("document.querySelector('.container')"),
               "the panel");
    expectNear(panel::feedbackKnob, centreOf(boxOf("document.querySelector('#feedback-knob .knob-visual')")),
               "the FEEDBACK knob");
    expectNear(panel::feedbackValue, boxOf(byId("feedback-value")), "the FEEDBACK read-out");
    expectNear(panel::presetNameBox, boxOf(byId("presetName")), "the preset name");
    // Compares two constants with each other; the box was held against the page just above.
    expectNear(panel::presetName, centreOf(panel::presetNameBox), "the preset name's centre");
    expectNear(panel::saveButton, centreOf(boxOf(byId("savePreset"))), "SAVE");

    // The list as the name opens it; the rows the tests may pick are in view.
    ASSERT_TRUE(rig->evaluate(byId("presetName") + ".click(); true").value.has_value());
    // The show class in the selector makes this wait for the opened list, and more than three
    // items means rows 0 to 3 exist before they are indexed.
    ASSERT_TRUE(
        rig->waitFor("document.querySelectorAll('#presetDropdown.show .preset-dropdown-item').length > 3"));
    for (int row = 0; row < 4; ++row)
    {
        SCOPED_TRACE(row);
        expectNear(panel::presetRow(row),
                   centreOf(boxOf("document.querySelectorAll('#presetDropdown .preset-dropdown-item')[" +
                                  juce::String(row) + "]")),
                   "the list's row");
    }
    // The page outlives this test, so the name is clicked a second time instead of leaving the
    // list as the first click put it.
    rig->evaluate(byId("presetName") + ".click(); true");
}

} // namespace
