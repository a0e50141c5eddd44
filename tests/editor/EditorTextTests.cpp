// Text beyond ASCII through the real window: the page in WebKitGTK, talking
// to the plug-in over the web view helper's pipe. Names with accents, CJK and
// a four-byte emoji go both ways through every native function, the save
// dialog opens with its texts in each language, and what WebKit shows of the
// page's own texts is what the files hold.
#include "EditorRig.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

using namespace wrenlow::test;

juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// The names a user may give, one per script: accents, umlauts, CJK, and an
// emoji outside the Basic Multilingual Plane (four bytes in UTF-8, a
// surrogate pair in JavaScript).
const char* const names[] = {"Café Écho", "Grüße", "回声 中文", "Écho \xf0\x9f\xa6\x9c"};

const char* const languages[] = {"en", "fr", "zh-Hans"};

// One page for the whole suite, on screen, with JUCE's page library at hand.
class EditorText : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        rig = std::make_unique<EditorRig>();
        rig->show();
        pageLoaded = load();
    }

    static void TearDownTestSuite() { rig.reset(); }

    static bool load()
    {
        return rig->waitForPage() &&
               rig->evaluate("window.__test = {}; import('/js/juce/index.js').then((m) => { window.__test.juce = m; });"
                             "import('/js/i18n.js').then((m) => { window.__test.i18n = m; }); true")
                   .value.has_value() &&
               rig->waitFor("window.__test.juce !== undefined && window.__test.i18n !== undefined");
    }

    void SetUp() override
    {
        ASSERT_TRUE(pageLoaded) << "the page did not load in the web view";
        auto& presets = rig->processor().presetManager;
        presets.getUserDirectory().deleteRecursively();
        presets.getUserDirectory().createDirectory();
        presets.setCurrentPresetName("Default");
    }

    void TearDown() override
    {
        modals().cancelAllModalComponents();
        pumpMessagesUntil([] { return modals().getNumModalComponents() == 0; }, 5s);
        rig->processor().uiLanguage = 0;
    }

    static juce::var value(const juce::String& script) { return rig->valueOf(script); }
    static juce::var awaitInPage(const juce::String& promise) { return rig->awaitInPage(promise); }

    // A native function called from the page, its arguments written in the script.
    static juce::String callFromPage(const char* function, const juce::Array<juce::var>& args = {})
    {
        juce::StringArray written;
        for (const auto& arg : args)
            written.add(juce::JSON::toString(arg, true));
        return "window.__test.juce.getNativeFunction('" + juce::String(function) + "')(" +
               written.joinIntoString(", ") + ")";
    }

    static juce::var call(const char* function, const juce::Array<juce::var>& args = {})
    {
        return awaitInPage(callFromPage(function, args));
    }

    static juce::String shownPreset() { return value("document.getElementById('presetName').textContent").toString(); }

    static bool showsPreset(const juce::String& name)
    {
        return rig->waitFor("document.getElementById('presetName').textContent === " + juce::JSON::toString(name),
                            10s);
    }

    static void chooseLanguage(const char* code)
    {
        value(juce::String("const s = document.getElementById('lang-select'); s.value = '") + code +
              "'; s.dispatchEvent(new Event('change')); true");
        ASSERT_TRUE(rig->waitFor(juce::String("document.documentElement.lang === '") + code + "'"));
    }

    static juce::String translated(const char* key, const char* language)
    {
        return value(juce::String("window.__test.i18n.tr('") + key + "', '" + language + "').t").toString();
    }

    static juce::AlertWindow* saveDialog()
    {
        if (!pumpMessagesUntil([] { return modals().getNumModalComponents() == 1; }, 10s))
            return nullptr;
        return dynamic_cast<juce::AlertWindow*>(modals().getModalComponent(0));
    }

    static inline std::unique_ptr<EditorRig> rig;
    static inline bool pageLoaded = false;
};

TEST_F(EditorText, EveryPresetFunctionCarriesAnyNameBothWays)
{
    auto& presets = rig->processor().presetManager;

    for (const auto* raw : names)
    {
        const auto name = utf8(raw);
        SCOPED_TRACE(raw);

        // Page to plug-in: the name arrives whole.
        EXPECT_EQ(call("savePreset", {name}), juce::var(true));
        EXPECT_EQ(presets.getCurrentPresetName(), name);
        EXPECT_TRUE(presets.getUserDirectory().getChildFile(name + ".json").existsAsFile());
        EXPECT_EQ(call("isFactoryPreset", {name}), juce::var(false));

        // Plug-in to page, and back to the test as the page got it.
        EXPECT_EQ(call("getCurrentPreset").toString(), name);
        const auto list = call("getPresetList");
        ASSERT_TRUE(list.isArray());
        EXPECT_TRUE(list.getArray()->contains(name)) << juce::JSON::toString(list, true);

        // Its neighbours step onto it, and it loads.
        const auto index = list.getArray()->indexOf(name);
        const auto& all = *list.getArray();
        EXPECT_EQ(call("loadPreset", {all[(index + all.size() - 1) % all.size()]}), juce::var(true));
        EXPECT_EQ(call("selectNextPreset").toString(), name);
        EXPECT_EQ(call("loadPreset", {all[(index + 1) % all.size()]}), juce::var(true));
        EXPECT_EQ(call("selectPreviousPreset").toString(), name);
        EXPECT_EQ(call("loadPreset", {name}), juce::var(true));
        EXPECT_EQ(presets.getCurrentPresetName(), name);

        // A language code that is none of the three selects English.
        EXPECT_EQ(call("setUiLanguage", {name}).toString(), "en");
        EXPECT_EQ(call("getUiLanguage").toString(), "en");

        EXPECT_EQ(call("deletePreset", {name}), juce::var(true));
        EXPECT_FALSE(presets.getUserDirectory().getChildFile(name + ".json").exists());
    }

    // Every answer went to its own call: the last one is still the version.
    EXPECT_EQ(call("getPluginVersion", {utf8(names[2])}).toString(), "1.9.1");
}

// The file dialog's answer carries the name of the file chosen.
TEST_F(EditorText, APresetFileWithAnyNameLoadsFromTheFileDialog)
{
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog would open; JUCE's own is driven here";

    auto& presets = rig->processor().presetManager;
    const auto folder = juce::File::createTempFile("").getSiblingFile(utf8("préréglages 中文"));
    folder.createDirectory();
    for (const auto* raw : names)
    {
        const auto name = utf8(raw);
        SCOPED_TRACE(raw);
        ASSERT_TRUE(call("savePreset", {name}) == juce::var(true));
        const auto file = folder.getChildFile(name + ".json");
        ASSERT_TRUE(presets.getUserDirectory().getChildFile(name + ".json").moveFileTo(file));
        presets.setCurrentPresetName("Default");

        value("window.__test.loaded = undefined; " + callFromPage("loadPresetFromFile") +
              ".then((v) => { window.__test.loaded = v; }); true");
        ASSERT_TRUE(pumpMessagesUntil([] { return modals().getNumModalComponents() == 1; }, 10s));
        auto* box = dynamic_cast<juce::FileChooserDialogBox*>(modals().getModalComponent(0));
        ASSERT_NE(box, nullptr);
        auto* browser = findChild<juce::FileBrowserComponent>(*box, [](auto&) { return true; });
        ASSERT_NE(browser, nullptr);
        browser->setRoot(folder);
        browser->setFileName(file.getFileName());
        box->exitModalState(1);

        ASSERT_TRUE(rig->waitFor("window.__test.loaded !== undefined"));
        const auto loaded = value("window.__test.loaded");
        EXPECT_EQ(static_cast<bool>(loaded["success"]), true) << juce::JSON::toString(loaded, true);
        EXPECT_EQ(loaded["name"].toString(), name);
        EXPECT_EQ(presets.getCurrentPresetName(), name);
    }
    folder.deleteRecursively();
}

// SAVE as a user clicks it, in each language: the dialog speaks that
// language, and a name in it saves, shows in the bar, lists, steps, loads,
// and comes back with a host's save and restore and in a reopened window.
TEST_F(EditorText, SaveWorksInEveryLanguageWithANameInIt)
{
    const char* const namesByLanguage[] = {"Grüße \xf0\x9f\xa6\x9c", "Café Écho", "回声 中文"};
    auto& processor = rig->processor();

    for (size_t i = 0; i < std::size(languages); ++i)
    {
        const auto* language = languages[i];
        const auto name = utf8(namesByLanguage[i]);
        SCOPED_TRACE(language);
        chooseLanguage(language);

        value("document.getElementById('savePreset').click(); true");
        auto* dialog = saveDialog();
        ASSERT_NE(dialog, nullptr) << "SAVE opened no dialog";
        EXPECT_EQ(dialog->getName(), translated("js.savePresetTitle", language));
        auto* field = dialog->getTextEditor("presetName");
        ASSERT_NE(field, nullptr);
        field->insertTextAtCaret(name);
        auto* save = findChild<juce::Button>(*dialog, [&](juce::Button& b)
                                             { return b.getButtonText() == translated("js.save", language); });
        ASSERT_NE(save, nullptr);
        save->triggerClick();

        EXPECT_TRUE(showsPreset(name)) << "the bar shows " << shownPreset();
        EXPECT_EQ(processor.presetManager.getCurrentPresetName(), name);

        // The list holds it.
        value("document.getElementById('presetName').click(); true");
        EXPECT_TRUE(rig->waitFor("[...document.querySelectorAll('#presetDropdown .preset-dropdown-item')]"
                                 ".some((row) => row.textContent === " +
                                 juce::JSON::toString(name) + ")"));
        value("document.getElementById('presetName').click(); true");

        // One step away and back.
        value("document.getElementById('nextPreset').click(); true");
        EXPECT_TRUE(rig->waitFor("document.getElementById('presetName').textContent !== " +
                                 juce::JSON::toString(name)));
        value("document.getElementById('prevPreset').click(); true");
        EXPECT_TRUE(showsPreset(name)) << "the bar shows " << shownPreset();

        // The host saves, something else loads, the host restores.
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        EXPECT_EQ(call("loadPreset", {"Tape Echo"}), juce::var(true));
        EXPECT_EQ(processor.presetManager.getCurrentPresetName(), "Tape Echo");
        processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        EXPECT_TRUE(showsPreset(name)) << "after the restore the bar shows " << shownPreset();
    }

    // A reopened window finds the name where it was left.
    rig->close();
    rig->open();
    rig->show();
    ASSERT_TRUE(load());
    EXPECT_TRUE(showsPreset(utf8(namesByLanguage[2]))) << "the bar shows " << shownPreset();
}

// What WebKit shows of the page's texts, read back from the DOM, is what the
// i18n module and the HTML file hold: nothing decoded with the wrong charset.
TEST_F(EditorText, ThePagesTextsShowAsWritten)
{
    // The HTML's own texts, decoded here as UTF-8 from the bytes the plug-in serves.
    const auto fromFile = awaitInPage(R"(fetch('/index.html').then((r) => r.arrayBuffer()).then((bytes) => {
            const html = new DOMParser().parseFromString(new TextDecoder('utf-8').decode(bytes), 'text/html');
            return [...html.querySelectorAll('#lang-select option, .title, .footer-brand span:first-child')]
                .map((e) => e.textContent).concat([html.title]); }))");
    const auto shown = value("[...document.querySelectorAll('#lang-select option, .title, .footer-brand "
                             "span:first-child')].map((e) => e.textContent).concat([document.title])");
    ASSERT_TRUE(fromFile.isArray());
    EXPECT_EQ(juce::JSON::toString(shown, true), juce::JSON::toString(fromFile, true));
    EXPECT_TRUE(fromFile.getArray()->contains(utf8("Français")));
    EXPECT_TRUE(fromFile.getArray()->contains(utf8("简体中文")));

    for (const auto* language : languages)
    {
        SCOPED_TRACE(language);
        chooseLanguage(language);
        // Every caption and accessible name as the i18n module gives it.
        const auto mismatches = value(juce::String(R"((() => {
            const lang = ')") + language + R"(', { LABELS } = window.__test.i18n, wrong = [];
            for (const e of document.querySelectorAll('[data-i18n]')) {
                const entry = LABELS[e.dataset.i18n];
                if (entry && e.textContent !== entry[lang].t) wrong.push([e.dataset.i18n, e.textContent, entry[lang].t]);
            }
            for (const e of document.querySelectorAll('[data-i18n-aria]')) {
                const entry = LABELS[e.dataset.i18nAria];
                if (entry && e.getAttribute('aria-label') !== entry[lang].t)
                    wrong.push([e.dataset.i18nAria, e.getAttribute('aria-label'), entry[lang].t]);
            }
            return { checked: document.querySelectorAll('[data-i18n], [data-i18n-aria]').length, wrong };
        })())");
        EXPECT_GE(int(mismatches["checked"]), 10);
        EXPECT_EQ(juce::JSON::toString(mismatches["wrong"], true), "[]");
    }
    // The non-ASCII captions reached the test as they are.
    chooseLanguage("fr");
    EXPECT_EQ(value("document.querySelector('#time-container .knob-label').textContent").toString(), utf8("DURÉE"));
    chooseLanguage("zh-Hans");
    EXPECT_EQ(value("document.querySelector('#time-container .knob-label').textContent").toString(), utf8("时间"));
}

} // namespace
