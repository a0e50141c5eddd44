/*
 * Checks the editor through its live page: scripts run in the web view, and their answers are
 * compared with the processor, the built-in resources and a screenshot. The fixture makes one rig
 * for the suite, loads the page while the editor is hidden, installs window.__test in it and then
 * lets the editor tick. Several tests collect their evidence through that object. Rig, processor
 * and page are shared, so a change left by one test is seen by the next: the language is put back
 * after use, and the event count must still be zero when the restore test starts. Reopening the
 * editor gives a new page without window.__test.
 */
#include "EditorRig.h"
#include "editor/WebResources.h"
#include "processor/StateFormat.h"
#include "support/HostEventLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <thread>
#include <vector>

namespace
{

using namespace wrenlow::test;

// The editor in a real window with the page loaded in WebKitGTK. One page for
// the whole suite: starting the web view takes a while.
class EditorPage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        rig = std::make_unique<EditorRig>();
        // A restore before the editor opens is not news to its page.
        juce::MemoryBlock state;
        rig->processor().getStateInformation(state);
        rig->processor().setStateInformation(state.getData(), int(state.getSize()));
        // The rig's constructor has already opened an editor. It is replaced here so that the
        // editor under test is created after the restore.
        rig->close();
        rig->open();
        // show() makes the editor visible, so the hiding below has to come after it.
        rig->show();
        // The page loads in a hidden window: the editor's ticks push and
        // announce nothing while its web view is not on screen (the web view
        // itself stays visible, so the relays and native functions answer),
        // and its first tick on screen comes after the listener below is in
        // place: an announcement on opening would be heard
        // (HostRestoresAreAnnouncedOncePerTick).
        rig->editor->setVisible(false);
        pageLoaded = rig->waitForPage();
        if (pageLoaded)
            pageLoaded = rig->evaluate(R"(
                window.__test = { presetChanged: 0, levels: [], levelTimes: [] };
                window.__JUCE__.backend.addEventListener("presetChanged", () => window.__test.presetChanged++);
                window.updateLEDMeter = (level) => {
                    window.__test.levels.push(level);
                    window.__test.levelTimes.push(performance.now());
                };
                import("/js/juce/index.js").then((juce) => { window.__test.juce = juce; });
                true)")
                             .value.has_value();
        // The import settles after the script above has returned, so its true does not mean that
        // the module is there yet.
        pageLoaded = pageLoaded && rig->waitFor("window.__test.juce !== undefined");
        rig->editor->setVisible(true);
        // A first level proves that a tick has passed with the listeners in place, so the tests
        // start with a running editor.
        pageLoaded = pageLoaded && rig->waitFor("window.__test.levels.length > 0"); // ticking on screen
    }

    static void TearDownTestSuite() { rig.reset(); }

    // A fatal failure in SetUp keeps the test body from running, so no test works on a half-loaded
    // page.
    void SetUp() override { ASSERT_TRUE(pageLoaded) << "the page did not load in the web view"; }

    // A failed script marks the test as failed but returns an empty value, and the test goes on.
    // Results that are indexed afterwards therefore need their own ASSERT first.
    static juce::var value(const juce::String& script) { return rig->valueOf(script); }
    static juce::var awaitInPage(const juce::String& promise) { return rig->awaitInPage(promise); }

    static inline std::unique_ptr<EditorRig> rig;
    static inline bool pageLoaded = false;
};

TEST_F(EditorPage, IsAFixedWindowFilledByTheWebView)
{
    auto& editor = *rig->editor;
    EXPECT_EQ(editor.getWidth(), 700);
    EXPECT_EQ(editor.getHeight(), 196);
    EXPECT_FALSE(editor.isResizable());
    ASSERT_EQ(editor.getNumChildComponents(), 1);
    EXPECT_EQ(rig->webView().getBounds(), editor.getLocalBounds());
    EXPECT_EQ(value("window.innerWidth + 'x' + window.innerHeight").toString(), "700x196");
}

TEST_F(EditorPage, EveryResourceLoadsFromThePlugInAndNothingElse)
{
    for (const auto& resource : wrenlow::editor::webResources)
    {
        const juce::String path(resource.path.data(), resource.path.size());
        SCOPED_TRACE(path);
        // The bytes arrive as they are: their length and a 32-bit FNV-1a hash of them.
        const auto answer = awaitInPage(
            "fetch('" + path +
            "').then(async (r) => { const bytes = new Uint8Array(await r.arrayBuffer()); let hash = 0x811c9dc5; "
            "for (const b of bytes) hash = Math.imul(hash ^ b, 0x01000193) >>> 0; "
            "return [r.status, r.headers.get('Content-Type'), bytes.length, hash]; })");
        // A rejected fetch comes back as a text, not an array, and that text is the failure
        // message.
        ASSERT_TRUE(answer.isArray()) << answer.toString();
        EXPECT_EQ(int(answer[0]), 200);
        EXPECT_EQ(answer[1].toString(), juce::String(resource.mimeType.data(), resource.mimeType.size()));
        EXPECT_EQ(int(answer[2]), resource.size);
        std::uint32_t hash = 0x811c9dc5u;
        // The cast to unsigned char matters for bytes from 0x80 up: a signed char would extend its
        // sign and flip the upper bits of the hash. The unsigned product wraps at 32 bits, as
        // Math.imul followed by >>> 0 does in the page.
        for (int i = 0; i < resource.size; ++i)
            hash = (hash ^ static_cast<unsigned char>(resource.data[i])) * 0x01000193u;
        // Compared as 64-bit integers, because a hash may exceed the int range: the single byte
        // 0x61 gives 0xe40c292c, which is 3826002220.
        EXPECT_EQ(static_cast<juce::int64>(answer[3]), static_cast<juce::int64>(hash));
    }

    // Anything else finds nothing.
    for (const char* path : {"/favicon.ico", "/INDEX.HTML", "/img/"})
        EXPECT_NE(awaitInPage(juce::String("fetch('") + path + "').then((r) => r.status, () => 'failed')")
                      .toString(),
                  "200")
            << path;

    // What the page refers to lives under the resource provider's root, and it all loaded.
    const auto references =
        value("[...document.querySelectorAll('[src], [href]')].map((e) => e.src || e.href)");
    ASSERT_TRUE(references.isArray());
    EXPECT_GE(references.size(), 2) << "style sheet and images";
    for (const auto& url : *references.getArray())
        EXPECT_TRUE(url.toString().startsWith(juce::WebBrowserComponent::getResourceProviderRoot()))
            << url.toString();
    // Reading cssRules of a sheet from another origin throws, which evaluate() reports as an
    // error, so that case fails the test too.
    EXPECT_TRUE(static_cast<bool>(value("[...document.styleSheets].every((s) => s.cssRules !== null)")));
    // An image that failed to load also counts as complete; only a natural width above zero shows
    // that it was decoded.
    EXPECT_TRUE(
        static_cast<bool>(value("[...document.images].every((i) => i.complete && i.naturalWidth > 0)")));
}

TEST_F(EditorPage, ParametersAndPageRelaysFollowEachOther)
{
    auto& processor = rig->processor();
    auto& parameters = processor.apvts;

    value(R"(window.__test.slider = window.__test.juce.getSliderState("feedback");
             window.__test.toggle = window.__test.juce.getToggleState("sync");
             window.__test.combo = window.__test.juce.getComboBoxState("division"); true)");
    // The index stays -1 until the plug-in has sent the parameter's properties. Values compared
    // before that would be the page library's defaults.
    ASSERT_TRUE(rig->waitFor("window.__test.slider.parameterIndex !== -1"));

    // Native to page.
    parameters.getParameter("feedback")->setValueNotifyingHost(0.25f);
    // Choices are spaced evenly over 0 to 1, so index 5 of 12 lies at 5/11.
    parameters.getParameter("division")->setValueNotifyingHost(5.0f / 11.0f);
    parameters.getParameter("sync")->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(rig->waitFor("Math.abs(window.__test.slider.getNormalisedValue() - 0.25) < 1e-6"));
    EXPECT_TRUE(rig->waitFor("window.__test.combo.getChoiceIndex() === 5"));
    EXPECT_TRUE(rig->waitFor("window.__test.toggle.getValue() === true"));

    // Page to native: a drag is one host gesture around the change.
    HostEventLog host(processor);
    // The log above is created after the native changes, so those are not in it. The rig's
    // indirect eval gives each script its own scope for const, so s does not clash with another
    // script's s; whatever must last goes into window.__test.
    value(R"(const s = window.__test.slider;
             s.sliderDragStarted(); s.setNormalisedValue(0.75); s.sliderDragEnded();
             window.__test.toggle.setValue(false);
             window.__test.combo.setChoiceIndex(3); true)");
    // Raw values are in the parameter's own units: the normalised 0.75 reads 75, choice 3 reads 3
    // and an off toggle reads 0.
    const bool arrived = pumpMessagesUntil(
        [&]
        {
            return parameters.getRawParameterValue("feedback")->load() == 75.0f &&
                   parameters.getRawParameterValue("division")->load() == 3.0f &&
                   parameters.getRawParameterValue("sync")->load() == 0.0f;
        },
        10s);
    // The values can be in place before the end of the drag has been handled, so the loop runs a
    // little longer before the log is read.
    pumpMessagesFor(100ms);
    ASSERT_TRUE(arrived) << host.text();

    const auto begin = host.indexOf("begin", "feedback");
    const auto change = host.indexOf("set", "feedback", 0.75f);
    const auto end = host.indexOf("end", "feedback");
    // The chain also covers a missing event: with begin at 0 and change at -1, begin < change is
    // false.
    EXPECT_TRUE(begin >= 0 && begin < change && change < end) << host.text();
}

TEST_F(EditorPage, NativeFunctionsAnswerThePage)
{
    // The version is written out here, so it has to be changed along with the plug-in's version.
    EXPECT_EQ(awaitInPage("window.__test.juce.getNativeFunction('getPluginVersion')()").toString(), "1.9.1");
    const auto list = awaitInPage("window.__test.juce.getNativeFunction('getPresetList')()");
    ASSERT_TRUE(list.isArray());
    EXPECT_EQ(list.size(), rig->processor().presetManager.getPresetList().size());
    EXPECT_EQ(awaitInPage("window.__test.juce.getNativeFunction('setUiLanguage')('fr')").toString(), "fr");
    EXPECT_EQ(rig->processor().uiLanguage.load(), 1);
    rig->processor().uiLanguage = 0;
}

TEST_F(EditorPage, HostRestoresAreAnnouncedOncePerTick)
{
    // This counts everything since the listener was added, so a test placed before this one must
    // not restore a state.
    EXPECT_EQ(int(value("window.__test.presetChanged")), 0) << "opening the editor announces nothing";

    auto& processor = rig->processor();
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    // No messages are pumped between the two restores, so the editor's timer cannot tick between
    // them.
    processor.setStateInformation(state.getData(), int(state.getSize()));
    processor.setStateInformation(state.getData(), int(state.getSize()));

    EXPECT_TRUE(rig->waitFor("window.__test.presetChanged >= 1"));
    // waitFor returns at the first event. About six more ticks pass here, so that a second event
    // would be counted below.
    pumpMessagesFor(200ms);
    EXPECT_EQ(int(value("window.__test.presetChanged")), 1) << "two restores in one tick: one event";
}

TEST_F(EditorPage, AChangingLevelArrivesAboutEvery33Milliseconds)
{
    auto& processor = rig->processor();
    processor.meterChannels = 2;
    processor.meterR = 0.25f;

    // The level moves on every millisecond, as a playing signal's does, so
    // every tick has a new one to send (a held one is sent once: EditorMeter).
    std::atomic<bool> playing{true};
    std::thread audio(
        [&]
        {
            for (int step = 0; playing; ++step)
            {
                // Climbs from 0.1 by 0.0002 a step to 0.4998 at step 1999, then starts again at
                // 0.1.
                processor.meterL = 0.1f + 0.0002f * float(step % 2000);
                std::this_thread::sleep_for(1ms);
            }
        });
    // A failing ASSERT returns from the test early, and destroying a thread that is still joinable
    // ends the program. Declared after the thread, the guard runs before the thread's destructor.
    const juce::ScopeGuard stopAudio{[&]
                                     {
                                         // The flag has to fall before the join, or the loop would
                                         // never end.
                                         playing = false;
                                         audio.join();
                                     }};
    // Pushes from before the ramp get time to land, then both lists are emptied in one script so
    // that they start together.
    pumpMessagesFor(100ms);
    value("window.__test.levels = []; window.__test.levelTimes = []; true");

    // The gaps between pushes as the page saw them, not a count in a wall-clock second.
    constexpr int pushes = 31;
    ASSERT_TRUE(rig->waitFor("window.__test.levelTimes.length >= " + juce::String(pushes), 10s));
    // Pushes go on between these two reads, so times may be longer than levels; each loop below
    // uses its own list's size.
    const auto levels = value("window.__test.levels");
    const auto times = value("window.__test.levelTimes");
    ASSERT_TRUE(levels.isArray() && times.isArray());
    for (int i = 1; i < levels.size(); ++i)
        EXPECT_NE(double(levels[i]), double(levels[i - 1])) << "a level is sent when it has changed";

    std::vector<double> gaps;
    for (int i = 1; i < times.size(); ++i)
        gaps.push_back(double(times[i]) - double(times[i - 1]));
    // Sorting a copy keeps the gaps in arrival order for the failure text.
    auto sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    // At least 31 pushes give at least 30 gaps, so the list is not empty; with 30 gaps this takes
    // index 15, the upper of the middle two.
    const auto median = sorted[sorted.size() / 2];
    const auto gapsText = [&]
    {
        juce::StringArray list;
        for (const auto gap : gaps)
            list.add(juce::String(gap, 1));
        return list.joinIntoString(" ");
    }();
    // The editor's timer runs every 33 ms; the page sees it through another
    // process, so single gaps wander, but most sit near 33 and none is a
    // missed beat of several ticks.
    EXPECT_NEAR(median, 33.0, 6.0) << gapsText;
    // 150 ms is about four and a half timer periods.
    EXPECT_LE(sorted.back(), 150.0) << gapsText;
}

TEST_F(EditorPage, WindowShowsThePage)
{
    const auto folder = juce::File(juce::SystemStats::getEnvironmentVariable(
        "WRENLOW_TEST_ARTIFACTS", juce::File::getCurrentWorkingDirectory().getFullPathName()));
    folder.createDirectory();
    const auto shot = folder.getChildFile("editor.png");
    // A picture left by an earlier run must not pass for this one.
    shot.deleteFile();

    const auto origin = rig->editor->getScreenPosition();
    juce::ChildProcess capture;
    ASSERT_TRUE(
        capture.start(juce::StringArray{"import", "-window", "root", "-crop",
                                        "700x196+" + juce::String(origin.x) + "+" + juce::String(origin.y),
                                        "+repage", shot.getFullPathName()}))
        << "ImageMagick's import is needed";
    // The exit code is not looked at; whether the file exists decides.
    capture.waitForProcessToFinish(20000);
    ASSERT_TRUE(shot.existsAsFile()) << capture.readAllProcessOutput();

    // Not the editor's black background: the page painted the window.
    const auto image = juce::ImageFileFormat::loadFrom(shot);
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image.getWidth(), 700);
    EXPECT_EQ(image.getHeight(), 196);
    // Every seventh pixel is sampled in both directions: 100 columns by 28 rows make 2800 samples,
    // of which fewer than 1400 may be dark.
    int dark = 0;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
            dark += image.getPixelAt(x, y).getBrightness() < 0.05f ? 1 : 0;
    EXPECT_LT(dark, (700 / 7) * (196 / 7) / 2) << "mostly black: " << shot.getFullPathName();
}

TEST_F(EditorPage, PageHasItsFontsAndArtwork)
{
    // A browser fetches a font face only when something needs it, so each one is requested
    // explicitly before its status is read. Quotes around the family name are stripped, and
    // sorting makes the order fixed.
    const auto faces = awaitInPage(R"(Promise.all(["normal 400", "italic 400", "normal 700"].map((v) =>
            document.fonts.load(v.split(" ")[0] + " " + v.split(" ")[1] + " 12px 'EB Garamond'")))
        .then(() => [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "EB Garamond")
            .map((f) => f.style + " " + f.weight + " " + f.status).sort()))");
    EXPECT_EQ(juce::JSON::toString(faces, true),
              R"(["italic 400 loaded", "normal 400 loaded", "normal 700 loaded"])");

    // A failed image resolves to a text instead of rejecting, so the other image's result is still
    // reported.
    const auto images = awaitInPage(R"(Promise.all(["img/paper1.jpg", "img/butterfly2_bw.png"].map((src) =>
            new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(i.naturalWidth + "x" + i.naturalHeight);
                                       i.onerror = () => resolve("failed"); i.src = src; }))))");
    EXPECT_EQ(juce::JSON::toString(images, true), R"(["800x600", "800x1280"])");
    for (const char* layer : {".paper-background", ".butterfly-overlay"})
        EXPECT_TRUE(static_cast<bool>(value(juce::String("getComputedStyle(document.querySelector('") +
                                            layer + "')).backgroundImage.includes('" +
                                            juce::WebBrowserComponent::getResourceProviderRoot() + "img/')")))
            << layer;
    EXPECT_EQ(value("document.querySelectorAll('.led-segment').length").toString(), "14");
    EXPECT_EQ(value("document.getElementById('versionLabel').textContent").toString(),
              "v" + juce::String(JucePlugin_VersionString));
}

// Last in the suite: it reopens the editor.
TEST_F(EditorPage, OpensInTheStoredLanguage)
{
    EXPECT_EQ(value("document.documentElement.lang").toString(), "en");
    rig->processor().uiLanguage = wrenlow::processor::languageIndex("fr");
    // Only the editor and its page go; the processor stays and carries the language over to the
    // new editor.
    rig->close();
    rig->open();
    rig->show();
    ASSERT_TRUE(rig->waitForPage());
    EXPECT_TRUE(rig->waitFor("document.documentElement.lang === 'fr'", 10s));
    // The last letter is written as \x45 because a plain E after \x89 would be read as another hex
    // digit of that escape.
    EXPECT_EQ(value("document.querySelector('#time-container .knob-label').textContent").toString(),
              juce::String::fromUTF8("DUR\xc3\x89\x45"));
    EXPECT_EQ(value("document.getElementById('lang-select').value").toString(), "fr");

    // A choice made on the page is what the plug-in stores.
    value("const s = document.getElementById('lang-select'); s.value = 'zh-Hans';"
          "s.dispatchEvent(new Event('change')); true");
    // Setting a select's value from a script fires no event, hence the dispatched change above.
    // The page switches first and the plug-in hears of it separately, so the stored index is
    // polled for up to 100 times 20 ms.
    EXPECT_TRUE(rig->waitFor("document.documentElement.lang === 'zh-Hans'"));
    for (int i = 0; i < 100 && rig->processor().uiLanguage.load() != 2; ++i)
        pumpMessagesFor(20ms);
    EXPECT_EQ(rig->processor().uiLanguage.load(), wrenlow::processor::languageIndex("zh-Hans"));
    rig->processor().uiLanguage = 0;
}

} // namespace
