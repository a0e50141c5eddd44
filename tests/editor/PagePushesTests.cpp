/*
 * Checks the meter and preset pushes by calling their functions directly, with no page behind
 * them. A level goes from channel values to one number, then to four-decimal text, then into a
 * guarded script; the push object compares that text with the one it sent last. Preset changes are
 * found by comparing a counter with a last-seen value the caller holds. The locale test changes
 * state of the whole process, so it has to put it back before it ends.
 */
#include "editor/PagePushes.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>

namespace
{

struct LevelCase
{
    float left;
    float right;
    int channels;
    const char* text;
};

TEST(MeterPush, LevelIsMeanOfStereoOrFirstChannelClampedToFourDecimals)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The mean is taken before the clamp: 2.0 and 0.0 give 1.0000, where clamping each channel
    // first would give 0.5000. With three channels the first two are averaged, and with one the
    // right value is ignored. A NaN has to become 0, since a plain clamp would let it through.
    const LevelCase cases[] = {
        {0.0f, 0.0f, 2, "0.0000"},         {0.5f, 0.5f, 2, "0.5000"},
        {1.0f, 1.0f, 2, "1.0000"},         {0.123456f, 0.123456f, 2, "0.1235"},
        {1.7f, 1.7f, 2, "1.0000"},         {-0.2f, -0.2f, 2, "0.0000"},
        {0.2f, 0.6f, 2, "0.4000"},         {0.3f, 0.9f, 1, "0.3000"},
        {0.3f, 0.0f, 1, "0.3000"},         {0.8f, 0.2f, 3, "0.5000"},
        {2.0f, 0.0f, 2, "1.0000"},         {nan, 0.5f, 2, "0.0000"},
        {inf, 0.0f, 2, "1.0000"},          {0.00004f, 0.0f, 1, "0.0000"},
        {0.99996f, 0.99996f, 2, "1.0000"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.left) + " / " + juce::String(c.right) + " × " + juce::String(c.channels));
        EXPECT_EQ(wrenlow::editor::formatMeterLevel(wrenlow::editor::meterLevel(c.left, c.right, c.channels)), c.text);
    }
}

TEST(MeterPush, ScriptIsGuardedCallWithTheLevel)
{
    EXPECT_EQ(wrenlow::editor::meterScript(0.5f),
              "if (typeof updateLEDMeter === 'function') { updateLEDMeter(0.5000); }");
}

TEST(MeterPush, ALevelThePageWasLastSentIsLeftOutUntilThePageMayHaveMissedIt)
{
    // One object lives through all the steps, so each row depends on those before it. The closing
    // 0.0 goes out again although it was sent at the start, because only the latest text counts.
    wrenlow::editor::MeterPushes pushes;
    struct Step
    {
        float level;
        bool forgetFirst;
        const char* sent; // nullptr: nothing is sent
    };
    const Step steps[] = {
        {0.0f, false, "0.0000"},     // the first level goes, even silence
        {0.0f, false, nullptr},      // silence again: nothing
        {0.00004f, false, nullptr},  // the same text is the same level for the page
        {0.5f, false, "0.5000"},     {0.5f, false, nullptr},
        {0.5f, true, "0.5000"},      // hidden or reloaded since: sent again
        {0.0f, false, "0.0000"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::String(step.level) + (step.forgetFirst ? " after a reload" : ""));
        if (step.forgetFirst)
            pushes.pageMayHaveMissedIt();
        // Asked once per step, as the call also records the level as sent; a second call would
        // come back empty.
        const auto script = pushes.scriptFor(step.level);
        if (step.sent == nullptr)
            EXPECT_TRUE(script.isEmpty()) << script;
        else
            EXPECT_EQ(script, wrenlow::editor::meterScriptWithText(step.sent));
    }
}

// A locale whose decimal separator is a comma, compiled into a private folder
// (no root needed); empty when this machine has no locale sources.
std::string makeCommaLocale(const juce::File& folder)
{
    juce::ChildProcess localedef;
    const auto target = folder.getChildFile("fr_FR.UTF-8").getFullPathName();
    if (!localedef.start(juce::StringArray{"localedef", "-i", "fr_FR", "-f", "UTF-8", target}))
        return {};
    // Reading to the end of the output waits for the tool to finish, so the folder is looked for
    // only after it has been written.
    localedef.readAllProcessOutput();
    if (!folder.getChildFile("fr_FR.UTF-8").isDirectory())
        return {};
    // The C library searches this folder when setlocale is called, so it is set before the name is
    // returned.
    setenv("LOCPATH", folder.getFullPathName().toRawUTF8(), 1);
    return "fr_FR.UTF-8";
}

TEST(MeterPush, TextIgnoresTheProcessLocale)
{
    // Held for the whole test, so the compiled locale stays on disk while it is in use.
    const wrenlow::test::TemporaryFolder folder{"wrenlow-locale"};
    const auto locale = makeCommaLocale(folder.path());
    if (locale.empty() || std::setlocale(LC_ALL, locale.c_str()) == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma could be made (localedef and locale sources needed)";

    // The locale is really in effect: C's own formatting now writes a comma.
    char control[16];
    // Written while the comma locale is active but compared only after the reset.
    std::snprintf(control, sizeof control, "%.4f", 0.123456);
    const std::string controlText = control;

    EXPECT_EQ(wrenlow::editor::formatMeterLevel(wrenlow::editor::meterLevel(0.123456f, 0.123456f, 2)), "0.1235");
    EXPECT_EQ(wrenlow::editor::meterScript(1.0f),
              "if (typeof updateLEDMeter === 'function') { updateLEDMeter(1.0000); }");

    // The expectations above do not leave the test when they fail, so this reset is still reached
    // and later tests do not inherit the comma.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    // Had this been 0.1235, the locale would not have applied and the checks above would prove
    // nothing.
    EXPECT_EQ(controlText, "0,1235");
}

TEST(PresetChangedPush, AnnouncedOnceWhileShowingAndKeptWhileHidden)
{
    // Passed by reference and moved on only when a change is announced: 7 becomes 9, stays 9 while
    // 10 arrives hidden, then becomes 10.
    int lastSeen = 7; // the counter when the editor opened

    EXPECT_FALSE(wrenlow::editor::takePresetChange(7, lastSeen, true)) << "opening announces nothing";

    EXPECT_TRUE(wrenlow::editor::takePresetChange(9, lastSeen, true)) << "two restores between ticks: one event";
    EXPECT_EQ(lastSeen, 9);
    EXPECT_FALSE(wrenlow::editor::takePresetChange(9, lastSeen, true));

    EXPECT_FALSE(wrenlow::editor::takePresetChange(10, lastSeen, false)) << "hidden: nothing sent";
    EXPECT_EQ(lastSeen, 9) << "hidden: the restore stays pending";
    EXPECT_TRUE(wrenlow::editor::takePresetChange(10, lastSeen, true)) << "announced once shown again";
    EXPECT_FALSE(wrenlow::editor::takePresetChange(10, lastSeen, true));
}

} // namespace
