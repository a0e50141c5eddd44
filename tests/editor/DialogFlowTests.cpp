// The two preset functions that open a dialog, driven in-process the way a
// user drives them: type, press a key or click, then let the message loop run.
#include "EditorRig.h"
#include "editor/NativeFunctions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <typeinfo>
#include <vector>

namespace
{

using namespace wrenlow::test;

// Every answer a call gives, shared with its completion, which may outlive the test.
using Answers = std::shared_ptr<std::vector<juce::var>>;

// The accented literals in this file are UTF-8 bytes. juce::String's plain char constructor
// expects ASCII, so they have to come in through CharPointer_UTF8.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// Matches the whole button text exactly, case included, so a translated dialog needs its
// translated label here. Callers check the result for null before using it.
juce::Button* findButton(juce::Component& parent, const juce::String& text)
{
    return findChild<juce::Button>(parent,
                                   [&](juce::Button& button) { return button.getButtonText() == text; });
}

// The editor on screen, its functions as the page reaches them, and an empty
// User folder. Each test leaves no dialog behind.
class DialogFlow : public ::testing::Test
{
protected:
    // The functions are taken out of browser options that start empty, so call() can run them
    // without waiting for the page to load. They are built from this editor's own dialogs object,
    // and nothing here rebuilds them if a test closes the editor.
    void SetUp() override
    {
        rig.show();
        functions = wrenlow::editor::withNativeFunctions({}, rig.processor(), rig.editor->getDialogs()).getNativeFunctions();
        emptyUserFolder();
    }

    // GoogleTest runs this even when SetUp skipped the test, so it must work with no window shown.
    // The check is an EXPECT, which lets the clean-up below it go on after a failure.
    void TearDown() override
    {
        EXPECT_TRUE(dialogsGone()) << "a dialog was left open";
        // One left open would swallow the next test's dialogs.
        modals().cancelAllModalComponents();
        // A second wait, for the dialogs just cancelled. Its result is dropped because the check
        // above has already recorded the failure.
        dialogsGone();
    }

    CalvenorPresetManager& presets() { return rig.processor().presetManager; }
    juce::File userFolder() { return presets().getUserDirectory(); }
    // The file names in the User folder, sorted and joined, for readable failures.
    juce::String userFiles()
    {
        // The file system gives names in no fixed order, hence the sort. Subfolders are not
        // searched. An empty folder yields an empty string, which the tests compare against to
        // show that nothing was saved.
        juce::StringArray names;
        for (const auto& file : userFolder().findChildFiles(juce::File::findFiles, false))
            names.add(file.getFileName());
        names.sort(false);
        return names.joinIntoString(", ");
    }
    // The raw value is in the parameter's own units, not 0 to 1: a preset file holding 0.5 for
    // feedback reads as 50 here.
    float feedback() { return rig.processor().apvts.getRawParameterValue("feedback")->load(); }

    // Removes the folder with all its contents, then creates it again, so that it exists when a
    // test writes into it or a chooser opens on it.
    void emptyUserFolder()
    {
        userFolder().deleteRecursively();
        userFolder().createDirectory();
    }

    // The list may still be empty on return, since a dialog answers later. Its size tells how
    // often the completion ran, which is how the tests catch a missing or a repeated answer. An
    // unknown name records a failure and leaves the list empty.
    Answers call(const char* name, const juce::Array<juce::var>& args = {})
    {
        auto answers = std::make_shared<std::vector<juce::var>>();
        const auto found = functions.find(name);
        if (found == functions.end())
            ADD_FAILURE() << name << " is not registered";
        else
            found->second(args, [answers](juce::var answer) { answers->push_back(std::move(answer)); });
        return answers;
    }

    // The dialog the last call opened: the one and only modal component.
    template <typename Dialog> static Dialog* openDialog()
    {
        // These are EXPECTs because an ASSERT cannot return a value from a function. The result
        // can therefore be null, and each caller must assert on it before using the dialog.
        EXPECT_EQ(modals().getNumModalComponents(), 1);
        auto* dialog = dynamic_cast<Dialog*>(modals().getModalComponent(0));
        EXPECT_NE(dialog, nullptr) << "no modal " << typeid(Dialog).name();
        return dialog;
    }

    // Runs the message loop for up to 5 s and returns false if a modal component is still there at
    // the end.
    static bool dialogsGone()
    {
        return pumpMessagesUntil([] { return modals().getNumModalComponents() == 0; }, 5s);
    }

    // Waits for the dialog to go and its call to answer, which it must do once.
    static juce::var answerOf(const Answers& answers)
    {
        // Both conditions are waited for together, so it does not matter whether the answer or the
        // disappearance of the dialog comes first.
        EXPECT_TRUE(
            pumpMessagesUntil([&] { return !answers->empty() && modals().getNumModalComponents() == 0; }, 5s))
            << "no answer after the dialog closed";
        EXPECT_EQ(answers->size(), 1u);
        // With no answer this returns a void var, which then fails the object check in
        // expectResult instead of reading from an empty list.
        return answers->empty() ? juce::var() : answers->front();
    }

    // The types are checked as well as the values because juce::var converts silently. An empty
    // object would read as success false and name "", exactly like a proper refusal, if only the
    // converted values were compared.
    static void expectResult(const juce::var& answer, bool success, const juce::String& name)
    {
        const auto text = juce::JSON::toString(answer, true);
        // A failure here leaves this helper only; the test that called it carries on.
        ASSERT_NE(answer.getDynamicObject(), nullptr) << text;
        EXPECT_TRUE(answer["success"].isBool()) << text;
        EXPECT_EQ(static_cast<bool>(answer["success"]), success) << text;
        EXPECT_TRUE(answer["name"].isString()) << text;
        EXPECT_EQ(answer["name"].toString(), name) << text;
    }

    // Closing the editor takes its dialog with it. Nobody is left to answer,
    // so the call never is.
    template <typename Dialog>
    void expectClosingTheEditorDismisses(const char* function,
                                         const std::function<void(Dialog&)>& meanwhile = {})
    {
        const auto answers = call(function);
        // The SafePointer becomes null when the dialog is deleted, so the wait below can tell a
        // destroyed dialog from one that has merely stopped being modal.
        juce::Component::SafePointer<Dialog> dialog = openDialog<Dialog>();
        ASSERT_NE(dialog, nullptr);
        // The hook is optional: a default std::function is empty and tests false. It runs while
        // the dialog is open, before the editor closes.
        if (meanwhile)
            meanwhile(*dialog);

        rig.close();
        EXPECT_TRUE(pumpMessagesUntil(
            [&] { return dialog == nullptr && modals().getNumModalComponents() == 0; }, 5s));
        // An answer that must not come can only be ruled out by giving it time, so the loop runs a
        // little longer after the dialog has gone.
        pumpMessagesFor(200ms);
        // The text after << is evaluated only on failure, so front() is not reached while the list
        // is empty.
        EXPECT_TRUE(answers->empty()) << juce::JSON::toString(answers->front(), true);
    }

    // Declared before the functions built from its processor and editor. Members are destroyed in
    // reverse order, so the functions go first.
    EditorRig rig;
    std::map<juce::Identifier, juce::WebBrowserComponent::NativeFunction> functions;
};

// Adds ways to type into the name dialog and to end it. None of them waits for the result: a test
// follows finish() with answerOf(), which runs the message loop until the dialog has closed and
// answered.
class SaveDialog : public DialogFlow
{
protected:
    enum class Finish
    {
        returnKey,
        escapeKey,
        saveButton,
        cancelButton
    };
    // Indexed by the integer value of Finish, so the order here must match the enumerators:
    // Finish::saveButton is 2 and gives "the save button".
    static constexpr const char* finishNames[] = {"Return", "Escape", "the save button", "the cancel button"};

    // A key as the window gets it once its text field has passed it on.
    static void press(juce::Component& dialog, int key) { dialog.keyPressed(juce::KeyPress(key)); }

    // The way a user ends the dialog; the buttons are the default ones.
    static void finish(juce::AlertWindow& dialog, Finish how)
    {
        const auto click = [&](const char* text)
        {
            auto* button = findButton(dialog, text);
            ASSERT_NE(button, nullptr) << text;
            // triggerClick posts the click to the message loop instead of acting at once, so the
            // dialog is still open when finish() returns.
            button->triggerClick();
        };

        switch (how)
        {
        case Finish::returnKey:
            press(dialog, juce::KeyPress::returnKey);
            break;
        case Finish::escapeKey:
            press(dialog, juce::KeyPress::escapeKey);
            break;
        case Finish::saveButton:
            click("Save");
            break;
        case Finish::cancelButton:
            click("Cancel");
            break;
        }
    }

    // The text goes in at the caret and replaces nothing. The name field starts empty, so after
    // one call it holds just this text.
    static void type(juce::AlertWindow& dialog, const juce::String& text)
    {
        auto* field = dialog.getTextEditor("presetName");
        ASSERT_NE(field, nullptr);
        field->insertTextAtCaret(text);
    }
};

TEST_F(SaveDialog, ShowsTheGivenTextsAndFallsBackForMissingOrEmptyOnes)
{
    struct Case
    {
        juce::Array<juce::var> args;
        juce::String title, message, save, cancel;
    };
    // The arguments are, in order, title, message, save label and cancel label, and each falls
    // back by itself. In the last case the title is given, the empty message gets its default, the
    // third argument names the save button and the absent fourth leaves "Cancel".
    const Case cases[] = {
        {{}, "Save Preset", "Enter a name for this preset:", "Save", "Cancel"},
        {{"", "", "", ""}, "Save Preset", "Enter a name for this preset:", "Save", "Cancel"},
        {{utf8("Enregistrer le préréglage"), utf8("Nom du préréglage :"), "Enregistrer", "Annuler"},
         utf8("Enregistrer le préréglage"),
         utf8("Nom du préréglage :"),
         "Enregistrer",
         "Annuler"},
        {{"Sichern", "", "Ja"}, "Sichern", "Enter a name for this preset:", "Ja", "Cancel"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::JSON::toString(c.args, true));
        const auto answers = call("savePresetWithDialog", c.args);
        auto* dialog = openDialog<juce::AlertWindow>();
        ASSERT_NE(dialog, nullptr);

        EXPECT_EQ(dialog->getName(), c.title);
        // JUCE keeps the message only in the window's accessible description.
        EXPECT_EQ(dialog->getDescription(), c.title + ". " + c.message);
        EXPECT_EQ(dialog->getAlertType(), juce::MessageBoxIconType::NoIcon);

        int fields = 0;
        for (auto* child : dialog->getChildren())
            fields += dynamic_cast<juce::TextEditor*>(child) != nullptr ? 1 : 0;
        // Exactly one text field, so no other input can be mistaken for the preset name.
        EXPECT_EQ(fields, 1);
        auto* field = dialog->getTextEditor("presetName");
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->getText().isEmpty());

        EXPECT_EQ(dialog->getNumButtons(), 2);
        auto* save = findButton(*dialog, c.save);
        auto* cancel = findButton(*dialog, c.cancel);
        ASSERT_NE(save, nullptr);
        ASSERT_NE(cancel, nullptr);
        // An AlertWindow keeps the result a button gives as its command ID. Save must give 1 and
        // Cancel 0, the number that also stands for a dismissed dialog.
        EXPECT_EQ(save->getCommandID(), 1);
        EXPECT_TRUE(save->isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::returnKey)));
        EXPECT_EQ(cancel->getCommandID(), 0);
        EXPECT_TRUE(cancel->isRegisteredForShortcut(juce::KeyPress(juce::KeyPress::escapeKey)));

        // Escape ends the dialog whatever its labels are; the button choices in finish() look for
        // the English ones and would miss "Annuler".
        finish(*dialog, Finish::escapeKey);
        expectResult(answerOf(answers), false, {});
    }
}

TEST_F(SaveDialog, AnswersWhatWasSavedOnceTheDialogCloses)
{
    struct Case
    {
        const char* typed;
        Finish how;
        bool saved;
        const char* name;
    };
    // The saved name is the typed one made fit for a file: outer spaces go, and the slash in "A/B"
    // becomes an underscore, giving "A_B". Three spaces trim down to nothing and are refused like
    // an empty field. Escape and Cancel discard a name that would otherwise have been saved.
    const Case cases[] = {
        {"  Night Echo ", Finish::returnKey, true, "Night Echo"},
        {"Night Echo", Finish::saveButton, true, "Night Echo"},
        {"A/B", Finish::returnKey, true, "A_B"},
        {"   ", Finish::returnKey, false, ""},
        {"", Finish::saveButton, false, ""},
        {"Night Echo", Finish::escapeKey, false, ""},
        {"Night Echo", Finish::cancelButton, false, ""},
        // A factory preset is never overwritten.
        {"Tape Echo", Finish::returnKey, false, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("\"") + c.typed + "\", then " + finishNames[int(c.how)]);
        // All cases share one processor and one folder, so both are reset each time. Otherwise a
        // file or a current name left by the case before could make this one pass or fail.
        emptyUserFolder();
        presets().setCurrentPresetName("Default");

        const auto answers = call("savePresetWithDialog");
        auto* dialog = openDialog<juce::AlertWindow>();
        ASSERT_NE(dialog, nullptr);
        type(*dialog, c.typed);
        finish(*dialog, c.how);
        expectResult(answerOf(answers), c.saved, c.name);

        if (c.saved)
        {
            // The whole folder listing is compared, so the preset must be the only file written.
            // The answer, the file and the current preset must all carry the same cleaned name.
            EXPECT_EQ(userFiles(), juce::String(c.name) + ".json");
            EXPECT_EQ(presets().getCurrentPresetName(), juce::String(c.name));
        }
        else
        {
            // A refused or cancelled save changes neither the folder nor the current preset.
            EXPECT_EQ(userFiles(), "");
            EXPECT_EQ(presets().getCurrentPresetName(), "Default");
        }
    }
}

TEST_F(SaveDialog, ASecondRequestWhileOpenIsRefusedAndTheFirstStillAnswers)
{
    const auto first = call("savePresetWithDialog");
    auto* dialog = openDialog<juce::AlertWindow>();
    ASSERT_NE(dialog, nullptr);

    // The second request brings a title of its own, so the name check below also shows that a
    // refused call does not alter the open dialog.
    const auto second = call("savePresetWithDialog", {"Another"});
    // The message loop has not run since the call, so an answer already present was given within
    // the call itself. This is an ASSERT because front() needs an element.
    ASSERT_EQ(second->size(), 1u) << "the refusal comes at once";
    expectResult(second->front(), false, {});
    EXPECT_EQ(modals().getNumModalComponents(), 1);
    EXPECT_EQ(modals().getModalComponent(0), dialog);
    EXPECT_EQ(dialog->getName(), "Save Preset");

    // Gives the refusal time to reach the first call by mistake; the first must still be waiting
    // for its user.
    pumpMessagesFor(100ms);
    EXPECT_TRUE(first->empty());

    type(*dialog, "Night Echo");
    finish(*dialog, Finish::returnKey);
    expectResult(answerOf(first), true, "Night Echo");
    // Counted again after the first dialog has finished, so that its completion has not answered
    // the refused call a second time.
    EXPECT_EQ(second->size(), 1u);

    // Once closed, the next request gets a dialog of its own.
    const auto third = call("savePresetWithDialog");
    dialog = openDialog<juce::AlertWindow>();
    ASSERT_NE(dialog, nullptr);
    finish(*dialog, Finish::escapeKey);
    expectResult(answerOf(third), false, {});
}

// The name is typed before the editor closes, so a close treated as a confirmation would leave
// "Night Echo.json" behind. The folder can still be read afterwards because the processor outlives
// the editor.
TEST_F(SaveDialog, GoesWithTheEditorUnansweredAndUnsaved)
{
    expectClosingTheEditorDismisses<juce::AlertWindow>("savePresetWithDialog", [](juce::AlertWindow& dialog)
                                                       { type(dialog, "Night Echo"); });
    EXPECT_EQ(userFiles(), "");
}

class PresetFileChooser : public DialogFlow
{
protected:
    void SetUp() override
    {
        // With zenity or kdialog installed JUCE hands the choice to another
        // program, which cannot be driven from here.
        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "a native file chooser is installed; only JUCE's own dialog is driven here";
        // Reached only when the test is not skipped, as GTEST_SKIP returns from this function. A
        // skipped test therefore shows no window and fetches no functions.
        DialogFlow::SetUp();
    }

    // The chooser the last call opened, checked for where and what it offers.
    juce::FileBrowserComponent* openChooser()
    {
        auto* box = openDialog<juce::FileChooserDialogBox>();
        // Returns null when no chooser opened, so callers assert on the result.
        if (box == nullptr)
            return nullptr;

        EXPECT_EQ(box->getName(), "Load Preset");
        auto* browser = findChild<juce::FileBrowserComponent>(*box);
        EXPECT_NE(browser, nullptr);
        if (browser != nullptr)
        {
            EXPECT_EQ(browser->getRoot(), userFolder());
            // The filter judges the name alone, so these files need not exist.
            EXPECT_TRUE(browser->isFileSuitable(userFolder().getChildFile("Any.json")));
            EXPECT_FALSE(browser->isFileSuitable(userFolder().getChildFile("Any.txt")));
        }
        return browser;
    }
};

TEST_F(PresetFileChooser, LoadsTheChosenFileOrAnswersFalse)
{
    struct Case
    {
        const char* file; // none: the chooser is cancelled
        const char* text;
        bool loaded;
        const char* name;
    };
    // The file's 0.5 becomes a feedback of 50, while each case starts at 80. The parameter thus
    // shows whether a file was really applied, and a failed load must leave 80 in place. The
    // preset takes its name from the file, without the extension.
    const Case cases[] = {
        {"Chosen.json", R"({"parameters":{"feedback":0.5}})", true, "Chosen"},
        {"Broken.json", "not a preset", false, ""},
        // JSON, but not an object.
        {"List.json", "[0.5]", false, ""},
        {nullptr, nullptr, false, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file != nullptr ? c.file : "cancelled");
        emptyUserFolder();
        presets().setCurrentPresetName("Default");
        rig.audio.set("feedback", 80.0f);
        if (c.file != nullptr)
        {
            ASSERT_TRUE(userFolder().getChildFile(c.file).replaceWithText(c.text));
        }

        const auto answers = call("loadPresetFromFile");
        auto* browser = openChooser();
        ASSERT_NE(browser, nullptr);
        auto* box = modals().getModalComponent(0);
        auto* open = findButton(*box, "Open");
        auto* cancel = findButton(*box, "Cancel");
        ASSERT_NE(open, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_FALSE(open->isEnabled()) << "nothing is chosen yet";

        if (c.file != nullptr)
        {
            browser->setFileName(c.file);
            // Open becomes enabled only after the box has handled the new name on the message
            // loop, so the test waits for it before clicking.
            ASSERT_TRUE(pumpMessagesUntil([&] { return open->isEnabled(); }, 5s));
            open->triggerClick();
        }
        else
        {
            cancel->triggerClick();
        }

        expectResult(answerOf(answers), c.loaded, c.name);
        EXPECT_FLOAT_EQ(feedback(), c.loaded ? 50.0f : 80.0f);
        EXPECT_EQ(presets().getCurrentPresetName(), juce::String(c.loaded ? c.name : "Default"));
    }
}

// The opposite rule to the save dialog: here the newer request wins. The older chooser is removed
// and its call is never answered, even if the user had already made a choice in it.
TEST_F(PresetFileChooser, ASecondRequestReplacesTheOpenChooserAndOnlyItsChoiceCounts)
{
    // Where the first chooser is when the second request comes: still open,
    // or just closed by the user with its answer not delivered yet (a dialog's
    // result comes on the message loop's next turn).
    enum class First
    {
        open,
        fileChosen,
        cancelled
    };
    const std::pair<First, const char*> cases[] = {
        {First::open, "first still open"},
        {First::fileChosen, "a file chosen in the first"},
        {First::cancelled, "the first cancelled"},
    };

    for (const auto& [first, what] : cases)
    {
        SCOPED_TRACE(what);
        emptyUserFolder();
        presets().setCurrentPresetName("Default");
        rig.audio.set("feedback", 80.0f);
        // The two files hold different values so that the parameter tells which was loaded: 50
        // means the first, 20 the second, and 80 neither.
        ASSERT_TRUE(
            userFolder().getChildFile("First.json").replaceWithText(R"({"parameters":{"feedback":0.5}})"));
        ASSERT_TRUE(
            userFolder().getChildFile("Second.json").replaceWithText(R"({"parameters":{"feedback":0.2}})"));

        const auto firstAnswers = call("loadPresetFromFile");
        auto* firstBrowser = openChooser();
        ASSERT_NE(firstBrowser, nullptr);
        // Only a SafePointer may be used here, as the second request deletes this box while the
        // test still refers to it.
        juce::Component::SafePointer<juce::Component> firstBox = modals().getModalComponent(0);
        if (first == First::fileChosen)
        {
            firstBrowser->setFileName("First.json");
            auto* open = findButton(*firstBox, "Open");
            ASSERT_NE(open, nullptr);
            ASSERT_TRUE(pumpMessagesUntil([&] { return open->isEnabled(); }, 5s));
            open->onClick(); // the click itself, without the turn of the loop that delivers its answer
        }
        else if (first == First::cancelled)
        {
            auto* cancel = findButton(*firstBox, "Cancel");
            ASSERT_NE(cancel, nullptr);
            // Called directly for the same reason as Open above: the result must still be pending
            // when the second request arrives.
            cancel->onClick();
        }

        const auto secondAnswers = call("loadPresetFromFile");
        // Checked without running the message loop since the second call, so the old box has to be
        // deleted within that call.
        EXPECT_EQ(firstBox, nullptr) << "the first chooser is still there";
        auto* secondBrowser = openChooser();
        ASSERT_NE(secondBrowser, nullptr);

        // Whatever the first would have answered never comes, nor is acted on.
        pumpMessagesFor(200ms);
        EXPECT_TRUE(firstAnswers->empty()) << juce::JSON::toString(firstAnswers->front(), true);
        EXPECT_TRUE(secondAnswers->empty());
        EXPECT_FLOAT_EQ(feedback(), 80.0f);
        EXPECT_EQ(presets().getCurrentPresetName(), "Default");

        secondBrowser->setFileName("Second.json");
        auto* open = findButton(*modals().getModalComponent(0), "Open");
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(pumpMessagesUntil([&] { return open->isEnabled(); }, 5s));
        open->triggerClick();

        expectResult(answerOf(secondAnswers), true, "Second");
        EXPECT_FLOAT_EQ(feedback(), 20.0f);
        EXPECT_EQ(presets().getCurrentPresetName(), "Second");
        EXPECT_TRUE(firstAnswers->empty()) << juce::JSON::toString(firstAnswers->front(), true);
    }
}

// Nothing is chosen before the close, so no hook is passed. The shared helper checks that the box
// is deleted and the call stays unanswered.
TEST_F(PresetFileChooser, GoesWithTheEditorUnanswered)
{
    expectClosingTheEditorDismisses<juce::FileChooserDialogBox>("loadPresetFromFile");
}

} // namespace
