/*
 * Calls the functions offered to the web page directly and checks their answers together with
 * their effect on the processor's presets and language. Each test starts with a fresh function map
 * and an emptied user preset folder. Most calls go through call(), which looks up the name, passes
 * the arguments and hands back the single answer given before the function returns. The two dialog
 * functions answer later, so their test invokes them straight from the map and fires the
 * completions that RecordedDialogs has kept.
 */
#include "editor/NativeFunctions.h"
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

namespace
{

using wrenlow::test::CalvenorPresetManager;
using wrenlow::test::ProcessorRig;
using Completion = wrenlow::editor::Completion;

// Stands in for the window's dialogs: keeps each call and its completion.
struct RecordedDialogs final : wrenlow::editor::DialogLauncher
{
    void savePresetWithDialog(const juce::Array<juce::var>& texts, Completion done) override
    {
        saveTexts.push_back(texts);
        pending.push_back(std::move(done));
    }

    void loadPresetFromFile(Completion done) override
    {
        ++loads;
        pending.push_back(std::move(done));
    }

    std::vector<juce::Array<juce::var>> saveTexts;
    int loads = 0;
    // One list serves both kinds of dialog, in call order: after a save and then a load,
    // pending[0] is the save's completion and pending[1] the load's.
    std::vector<Completion> pending;
};

// The thirteen functions exactly as the editor registers them, called the way
// the web view calls them (on the message thread, with an argument array),
// made from a processor and a dialog launcher alone: no window, no web view.
class NativeFunctions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        functions = make();
        // With no user presets left over, the file counts and list sizes in the tests depend only
        // on what each test saves.
        presets().getUserDirectory().deleteRecursively();
        presets().getUserDirectory().createDirectory();
        rig.processor.uiLanguage = 0;
    }

    // Starts from empty options, so the map holds just what withNativeFunctions adds. It is
    // returned by value and does not depend on the options object built in the expression.
    std::map<juce::Identifier, juce::WebBrowserComponent::NativeFunction> make()
    {
        return wrenlow::editor::withNativeFunctions({}, rig.processor, dialogs).getNativeFunctions();
    }

    CalvenorPresetManager& presets() { return rig.processor.presetManager; }

    // Every function answers at once and exactly once; returns that answer.
    juce::var call(const char* name, const juce::Array<juce::var>& args = {})
    {
        // Looked up with find because operator[] would insert an empty function for a missing
        // name, and calling that throws instead of giving a readable failure.
        const auto found = functions.find(name);
        if (found == functions.end())
        {
            ADD_FAILURE() << name << " is not registered";
            return {};
        }

        std::vector<juce::var> answers;
        // The lambda writes to a local vector, so this suits only functions that answer before
        // they return. An answer kept for later would reach a vector that no longer exists.
        found->second(args, [&answers](juce::var answer) { answers.push_back(std::move(answer)); });
        EXPECT_EQ(answers.size(), 1u) << name;
        return answers.empty() ? juce::var() : answers.front();
    }

    // Declared before the function map, which is made from both: members are destroyed in reverse
    // order, so the functions go first.
    ProcessorRig rig;
    RecordedDialogs dialogs;
    std::map<juce::Identifier, juce::WebBrowserComponent::NativeFunction> functions;
};

TEST_F(NativeFunctions, AllThirteenAreRegisteredInOrder)
{
    const char* expected[] = {"savePreset",         "savePresetWithDialog", "loadPreset",
                              "loadPresetFromFile", "getPresetList",        "getCurrentPreset",
                              "selectNextPreset",   "selectPreviousPreset", "deletePreset",
                              "isFactoryPreset",    "getPluginVersion",     "getUiLanguage",
                              "setUiLanguage"};
    // An assertion, not an expectation, since the loop indexes the table by the positions of the
    // expected names.
    ASSERT_EQ(std::size(expected), wrenlow::editor::nativeFunctionTable.size());
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        // The order can be checked only in the table, because the map sorts its keys itself.
        EXPECT_STREQ(wrenlow::editor::nativeFunctionTable[i].name, expected[i]);
        EXPECT_EQ(functions.count(expected[i]), 1u) << expected[i];
    }
    EXPECT_EQ(functions.size(), std::size(expected));
}

TEST_F(NativeFunctions, NameTakingFunctionsWithoutArgumentAnswerFalseAndDoNothing)
{
    const auto currentBefore = presets().getCurrentPresetName();
    for (const char* name : {"savePreset", "loadPreset", "deletePreset", "isFactoryPreset"})
    {
        const auto answer = call(name);
        // A void var also converts to false, so the type is checked before the value; otherwise a
        // function that answered nothing would pass.
        EXPECT_TRUE(answer.isBool()) << name;
        EXPECT_FALSE(static_cast<bool>(answer)) << name;
    }
    EXPECT_EQ(presets().getCurrentPresetName(), currentBefore);
    EXPECT_EQ(presets().getUserDirectory().getNumberOfChildFiles(juce::File::findFiles), 0);
}

TEST_F(NativeFunctions, PresetFunctionsActOnTheProcessorsPresets)
{
    // A number given as a name is taken as its text; extra arguments are ignored.
    EXPECT_TRUE(static_cast<bool>(call("savePreset", {42, "ignored"})));
    EXPECT_TRUE(presets().getUserDirectory().getChildFile("42.json").existsAsFile());
    EXPECT_EQ(call("getCurrentPreset").toString(), "42");
    EXPECT_FALSE(static_cast<bool>(call("isFactoryPreset", {42})));
    EXPECT_TRUE(static_cast<bool>(call("isFactoryPreset", {"Tape Echo"})));

    // The slash cannot be part of a file name. The preset is kept under the altered name, and that
    // is the name reported as current.
    EXPECT_TRUE(static_cast<bool>(call("savePreset", {"A/B"})));
    EXPECT_EQ(call("getCurrentPreset").toString(), "A_B");

    const auto list = call("getPresetList");
    ASSERT_TRUE(list.isArray());
    juce::StringArray names;
    for (const auto& name : *list.getArray())
    {
        EXPECT_TRUE(name.isString());
        names.add(name.toString());
    }
    EXPECT_EQ(names, presets().getPresetList());
    // Two of these, 42 and A_B, were saved above, which leaves 24 names that this test did not
    // save.
    EXPECT_EQ(names.size(), 26);

    EXPECT_TRUE(static_cast<bool>(call("loadPreset", {"Tape Echo"})));
    EXPECT_EQ(call("getCurrentPreset").toString(), "Tape Echo");
    EXPECT_FALSE(static_cast<bool>(call("loadPreset", {"No Such Preset"})));

    // Stepping answers a neighbour's name and loads nothing.
    const auto index = names.indexOf("Tape Echo");
    // Both ends wrap round. With 26 names, the next after index 25 is 26 % 26 = 0, and the
    // previous of index 0 is (0 - 1 + 26) % 26 = 25. The size is added first because -1 % 26 is -1
    // in C++.
    EXPECT_EQ(call("selectNextPreset").toString(), names[(index + 1) % names.size()]);
    EXPECT_EQ(call("selectPreviousPreset").toString(), names[(index - 1 + names.size()) % names.size()]);
    EXPECT_EQ(call("getCurrentPreset").toString(), "Tape Echo");

    EXPECT_FALSE(static_cast<bool>(call("deletePreset", {"Tape Echo"})));
    EXPECT_TRUE(static_cast<bool>(call("deletePreset", {"42"})));
    EXPECT_FALSE(presets().getUserDirectory().getChildFile("42.json").exists());
}

TEST_F(NativeFunctions, VersionIsFixedWhateverTheArguments)
{
    for (const auto& args :
         {juce::Array<juce::var>{}, juce::Array<juce::var>{juce::var("2.0"), juce::var(7)}})
        EXPECT_EQ(call("getPluginVersion", args).toString(), "1.9.1");
}

TEST_F(NativeFunctions, LanguageIsSetOnlyByExactCodesAndOutlivesTheEditor)
{
    struct Step
    {
        juce::Array<juce::var> args;
        const char* answer;
    };
    // The steps run in order on one processor, and each starts from the language the last one
    // left. A call without arguments changes nothing, hence "fr" again in the second row. An
    // unknown code, a different case, an empty text or a number gives "en", so a row with another
    // language stands before each of these to make the change visible. With two arguments the
    // first one counts.
    const Step steps[] = {
        {{"fr"}, "fr"},
        {{}, "fr"},
        {{"zh-Hans"}, "zh-Hans"},
        {{"FR"}, "en"},
        {{"zh-Hans"}, "zh-Hans"},
        {{"zh-hans"}, "en"},
        {{"fr", "zh-Hans"}, "fr"},
        {{""}, "en"},
        {{"fr"}, "fr"},
        {{1}, "en"},
        {{"fr"}, "fr"},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(juce::JSON::toString(step.args, true));
        EXPECT_EQ(call("setUiLanguage", step.args).toString(), step.answer);
        // Read back separately: the setter's own answer would not show that the language was
        // stored.
        EXPECT_EQ(call("getUiLanguage", {"ignored"}).toString(), step.answer);
    }

    // The functions of a new editor for the same processor find the language
    // where it was left.
    functions = make();
    // The last step left "fr", so a new map that fell back to "en" would be noticed.
    EXPECT_EQ(call("getUiLanguage").toString(), "fr");
}

TEST_F(NativeFunctions, DialogFunctionsHandTheirCallToTheDialogsAndAnswerWhenTheyDo)
{
    std::vector<juce::var> answers;
    const auto record = [&answers](juce::var answer) { answers.push_back(std::move(answer)); };

    functions["savePresetWithDialog"]({"Titre", "Nom :"}, record);
    functions["loadPresetFromFile"]({"ignored"}, record);
    ASSERT_EQ(dialogs.saveTexts.size(), 1u);
    EXPECT_EQ(dialogs.saveTexts[0], (juce::Array<juce::var>{"Titre", "Nom :"}));
    EXPECT_EQ(dialogs.loads, 1);
    EXPECT_TRUE(answers.empty()) << "answered before its dialog closed";

    ASSERT_EQ(dialogs.pending.size(), 2u);
    // The load's dialog closes first although it was opened second. One answer in the list means
    // that the save is still waiting and that completions are not mixed up.
    dialogs.pending[1](wrenlow::editor::makePresetResult(true, "Mine"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(static_cast<bool>(answers[0]["success"]));
    EXPECT_EQ(answers[0]["name"].toString(), "Mine");
}

} // namespace
