// Real input (xdotool, through the X server) in the windows users get: the
// built standalone app, and the built VST3's editor in this program's JUCE
// host. Turning FEEDBACK, saving a preset under a name typed into the save
// dialog, and choosing a preset from the list. The app is checked from
// outside (the screen, the preset folder, the state it saves when its window
// is closed), the hosted plug-in from its host's side (its parameters,
// gestures and state).
//
// Neither page can be scripted from here, so the tests aim at the panel's
// fixed layout (support/PanelLayout.h, checked against the page by
// editor.PanelLayout.*). Each runs on a display of its own.
#include "HostedPlugin.h"
#include "ScreenGrab.h"
#include "support/HostEventLog.h"
#include "support/MessagePump.h"
#include "support/PanelLayout.h"
#include "support/TemporaryHome.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <csignal>

#include <chrono>
#include <optional>
#include <thread>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include "HostGuards.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace hosting
{
namespace
{

using namespace std::chrono_literals;
using namespace wrenlow::test;

void typeText(const juce::String& text)
{
    EXPECT_TRUE(xdotool({"type", "--delay", "30", text}));
}

void moveTo(juce::Point<int> p)
{
    EXPECT_TRUE(xdotool({"mousemove", juce::String(p.x), juce::String(p.y)}));
    std::this_thread::sleep_for(30ms);
}

void clickAt(juce::Point<int> p)
{
    moveTo(p);
    EXPECT_TRUE(xdotool({"click", "1"}));
}

juce::Point<int> at(juce::Point<int> panelOrigin, panel::Spot spot)
{
    return panelOrigin.translated(spot.x, spot.y);
}

juce::Rectangle<int> at(juce::Point<int> panelOrigin, panel::Box box)
{
    return {panelOrigin.x + box.x, panelOrigin.y + box.y, box.width, box.height};
}

// The windows on the display as the X server has them, through a connection
// of the test's own.
class XDisplay
{
public:
    XDisplay() : display(XOpenDisplay(nullptr)) {}
    ~XDisplay()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    // A mapped top-level window with this title.
    std::optional<Window> topLevelNamed(const juce::String& name) const
    {
        for (auto window : childrenOf(DefaultRootWindow(display)))
            if (isViewable(window) && titleOf(window) == name)
                return window;
        return std::nullopt;
    }

    // For failure messages: what is on the screen.
    juce::String topLevelTitles() const
    {
        juce::StringArray titles;
        for (auto window : childrenOf(DefaultRootWindow(display)))
            if (isViewable(window))
                titles.add("\"" + titleOf(window) + "\" " + screenBounds(window).toString());
        return titles.joinIntoString(", ");
    }

    // A mapped top-level window holding a window of the panel's size, and
    // where on the screen that one is: the app's window, whose notice bar
    // moves the panel down.
    std::optional<std::pair<Window, juce::Point<int>>> windowWithPanel() const
    {
        for (auto window : childrenOf(DefaultRootWindow(display)))
            if (isViewable(window))
                if (const auto found = panelIn(window))
                    return std::make_pair(window, screenPosition(*found));
        return std::nullopt;
    }

    juce::Rectangle<int> screenBounds(Window window) const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, window, &attributes);
        return juce::Rectangle<int>(attributes.width, attributes.height).withPosition(screenPosition(window));
    }

    // Puts each letter beyond ASCII in the text on a spare key, small and
    // capital letter on one key as keyboard layouts have them, so that xdotool
    // finds it there. Without this xdotool maps a spare key to the one
    // character just for its key press and back right after: a client that
    // reads the mapping only after the key press, as the plug-in in this host
    // does, gets no character, and since X reads a single letter on a key as
    // a small/capital pair, "É" comes out as "é" everywhere.
    bool putOnSpareKeys(const juce::String& text) const
    {
        int first = 0, last = 0, perKey = 0;
        XDisplayKeycodes(display, &first, &last);
        auto* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perKey);
        std::vector<int> spare;
        for (int code = first; code <= last; ++code)
        {
            bool empty = true;
            for (int i = 0; i < perKey; ++i)
                empty = empty && map[(code - first) * perKey + i] == NoSymbol;
            if (empty)
                spare.push_back(code);
        }
        XFree(map);

        const auto keysym = [](juce::juce_wchar c)
        { return KeySym(c < 0x100 ? c : 0x1000000 + c); }; // Latin-1 keysyms are the code points
        juce::Array<juce::juce_wchar> placed;
        for (auto c : text)
        {
            const auto small = juce::CharacterFunctions::toLowerCase(c);
            if (c < 128 || placed.contains(small))
                continue;
            if (spare.empty())
                return false;
            KeySym pair[] = {keysym(small), keysym(juce::CharacterFunctions::toUpperCase(c))};
            XChangeKeyboardMapping(display, spare.back(), 2, pair, 1);
            spare.pop_back();
            placed.add(small);
        }
        XSync(display, False);
        return true;
    }

private:
    std::vector<Window> childrenOf(Window parent) const
    {
        Window root{}, parentOfParent{};
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) != 0 &&
            children != nullptr)
        {
            result.assign(children, children + count);
            XFree(children);
        }
        return result;
    }

    bool isViewable(Window window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // The title: _NET_WM_NAME, else WM_NAME (JUCE may write it as UTF-8,
    // which XFetchName does not read).
    juce::String titleOf(Window window) const
    {
        for (const auto property : {XInternAtom(display, "_NET_WM_NAME", False), Atom(XA_WM_NAME)})
        {
            Atom type{};
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format,
                                   &count, &left, &data) != Success ||
                data == nullptr)
                continue;
            const auto title = juce::String::fromUTF8(reinterpret_cast<const char*>(data), int(count));
            XFree(data);
            if (title.isNotEmpty())
                return title;
        }
        return {};
    }

    std::optional<Window> panelIn(Window window) const
    {
        for (auto child : childrenOf(window))
        {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, child, &attributes) != 0 &&
                attributes.map_state == IsViewable && attributes.width == panel::width &&
                attributes.height == panel::height)
                return child;
            if (const auto found = panelIn(child))
                return found;
        }
        return std::nullopt;
    }

    juce::Point<int> screenPosition(Window window) const
    {
        int x = 0, y = 0;
        Window child{};
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return {x, y};
    }

    Display* display;
};

// Grabs of one area, to tell whether what it shows has changed.
class ScreenArea
{
public:
    ScreenArea(juce::Rectangle<int> areaToGrab, const juce::String& name)
        : area(areaToGrab), file(artifactFolder().getChildFile("real-input-" + name + ".png"))
    {
    }

    juce::Image grab() const
    {
        juce::String error;
        const auto image = captureScreen(area, file, error);
        EXPECT_TRUE(error.isEmpty()) << error;
        return image;
    }

    // Pixels that differ by more than a trace of anti-aliasing.
    static int differingPixels(const juce::Image& a, const juce::Image& b)
    {
        if (!a.isValid() || !b.isValid() || a.getBounds() != b.getBounds())
            return -1;
        int differing = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
                const auto distance = std::abs(p.getRed() - q.getRed()) +
                                      std::abs(p.getGreen() - q.getGreen()) +
                                      std::abs(p.getBlue() - q.getBlue());
                differing += distance > 48 ? 1 : 0;
            }
        return differing;
    }

    // Waits until the area shows something other than the image given.
    bool changesFrom(const juce::Image& before, std::chrono::milliseconds timeout) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do
        {
            if (differingPixels(before, grab()) > minimumChange)
                return true;
            pumpMessagesFor(100ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Waits until two grabs a moment apart are alike: the page has drawn
    // what it starts with (fonts, knobs, the read-outs the plug-in sent).
    bool settles(std::chrono::milliseconds timeout) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto last = grab();
        while (std::chrono::steady_clock::now() < deadline)
        {
            pumpMessagesFor(400ms);
            auto next = grab();
            if (showsPage(next) && differingPixels(last, next) == 0)
                return true;
            last = std::move(next);
        }
        return false;
    }

    const juce::File& lastGrab() const noexcept { return file; }

private:
    // Still parts of the page grab alike to the pixel; one digit of a
    // read-out that changes is a few dozen.
    static constexpr int minimumChange = 3;

    juce::Rectangle<int> area;
    juce::File file;
};

// The part of the panel that holds the title, the preset bar and the knobs,
// without the meter and the butterfly's echoes, which move by themselves.
juce::Rectangle<int> stillPartOfPanel(juce::Point<int> origin)
{
    return {origin.x, origin.y, 630, 150};
}

juce::File userPresetFolder(const juce::File& home)
{
    return home.getChildFile("Library/Wrenlow/Presets/User");
}

juce::String filesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        names.add(file.getFileName());
    return names.isEmpty() ? juce::String("nothing") : names.joinIntoString(", ");
}

// The list's order as the plug-in gives it: factory and user presets by name,
// ignoring case.
juce::StringArray presetListIn(const juce::File& home)
{
    juce::StringArray names;
    for (const auto* folder : {"Factory", "User"})
        for (const auto& file : home.getChildFile("Library/Wrenlow/Presets")
                                    .getChildFile(folder)
                                    .findChildFiles(juce::File::findFiles, false, "*.json"))
            names.addIfNotAlreadyThere(file.getFileNameWithoutExtension());
    names.sort(true);
    return names;
}

// The plug-in's own saved state (JUCE's binary wrapper around its XML).
std::unique_ptr<juce::XmlElement> pluginStateXml(const juce::MemoryBlock& blob)
{
    return juce::AudioProcessor::getXmlFromBinary(blob.getData(), int(blob.getSize()));
}

float parameterInState(const juce::XmlElement& state, const juce::String& id)
{
    for (auto* parameter : state.getChildWithTagNameIterator("PARAM"))
        if (parameter->getStringAttribute("id") == id)
            return float(parameter->getDoubleAttribute("value"));
    ADD_FAILURE() << "no " << id << " in the state: " << state.toString();
    return -1.0f;
}

// Presses SAVE, types the name into the save dialog and confirms it. The
// dialog opens without the keyboard focus in its field (typing reaches
// nothing until the field is clicked), so the field is clicked first.
void saveWithTheDialog(const XDisplay& x, juce::Point<int> origin, const juce::String& name)
{
    clickAt(at(origin, panel::saveButton));
    std::optional<Window> dialog;
    ASSERT_TRUE(pumpMessagesUntil([&] { return (dialog = x.topLevelNamed("Save Preset")).has_value(); }, 10s))
        << "SAVE opened no dialog; on the screen: " << x.topLevelTitles();
    pumpMessagesFor(300ms);
    // The name field runs across the dialog's middle.
    clickAt(x.screenBounds(*dialog).getCentre());
    ASSERT_TRUE(x.putOnSpareKeys(name)) << "no spare keys for " << name;
    pumpMessagesFor(300ms); // the clients read the new keyboard mapping
    typeText(name);
    pumpMessagesFor(200ms);
    EXPECT_TRUE(xdotool({"key", "Return"}));
    EXPECT_TRUE(pumpMessagesUntil([&] { return !x.topLevelNamed("Save Preset").has_value(); }, 10s))
        << "the dialog stayed open";
}

// Drags FEEDBACK 40 px upward in steps (from 30 % to 50 %), ending off the knob.
void dragFeedbackUp(juce::Point<int> origin)
{
    EXPECT_TRUE(dragUpAndAside(at(origin, panel::feedbackKnob), moveTo));
}

// Opens the list from the name and clicks one of its rows.
void chooseFromTheList(juce::Point<int> origin, int row)
{
    const ScreenArea list(
        at(origin, panel::Box{panel::presetRowX - 60, panel::firstPresetRowY - 10, 120, 20}), "list");
    const auto closed = list.grab();
    clickAt(at(origin, panel::presetName));
    ASSERT_TRUE(list.changesFrom(closed, 10s))
        << "the list did not open: " << list.lastGrab().getFullPathName();
    pumpMessagesFor(200ms);
    clickAt(at(origin, panel::presetRow(row)));
}

const char* const typedNames[] = {"Café Écho", "回声 中文"};

std::string nameParam(const testing::TestParamInfo<const char*>& info)
{
    return "name" + std::to_string(info.index);
}

// The row the list tests click: the third, in view without scrolling.
constexpr int chosenRow = 2;

//==============================================================================
// The standalone app, started with an empty home folder on a display of its own.
class AppRealInput : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.isOpen()) << "no X display";
        ASSERT_TRUE(xdotool({"version"})) << "xdotool is needed";
        ASSERT_TRUE(app.start(juce::StringArray{WRENLOW_STANDALONE_PATH}, 0));
        // The window is mapped first and placed afterwards: wait for the
        // page where the panel is now.
        const auto showsPanel = [&]
        {
            const auto found = x.windowWithPanel();
            if (!found)
                return false;
            window = found->first;
            origin = found->second;
            return showsPage(ScreenArea(stillPartOfPanel(origin), "app").grab());
        };
        ASSERT_TRUE(pumpMessagesUntil(showsPanel, 30s))
            << "the app showed no page; on the screen: " << x.topLevelTitles();
        ASSERT_TRUE(ScreenArea(stillPartOfPanel(origin), "app").settles(30s)) << "the page never settled";
        // The app lays its window out again once its notice bar comes, which
        // on a busy machine can be after the page has settled: the panel has
        // its place once that place has held for a while.
        auto heldSince = std::chrono::steady_clock::now();
        const auto placeHolds = [&]
        {
            const auto found = x.windowWithPanel();
            if (found && found->second != origin)
            {
                origin = found->second;
                heldSince = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - heldSince > 2s;
        };
        ASSERT_TRUE(pumpMessagesUntil(placeHolds, 30s)) << "the panel kept moving";
        ASSERT_TRUE(ScreenArea(stillPartOfPanel(origin), "app").settles(30s)) << "the page never settled";
    }

    void TearDown() override
    {
        if (app.isRunning())
            app.kill();
    }

    // Closes the window with its close button; the app saves its state and
    // quits. Gives the plug-in's state as the app saved it. The button is the
    // rightmost square of the title bar JUCE draws (26 px high); the app's
    // window takes no close request from outside (it lists no WM_PROTOCOLS).
    std::unique_ptr<juce::XmlElement> closeAndReadState()
    {
        const auto bounds = x.screenBounds(window);
        clickAt({bounds.getRight() - 14, bounds.getY() + 13});
        if (!app.waitForProcessToFinish(20000))
        {
            ADD_FAILURE() << "the app did not quit when its window was closed";
            return nullptr;
        }
        const auto settings = home.path().findChildFiles(juce::File::findFiles, true, "Wrenlow.settings");
        if (settings.size() != 1)
        {
            ADD_FAILURE() << "the app left " << settings.size() << " settings files";
            return nullptr;
        }
        const auto xml = juce::XmlDocument::parse(settings[0]);
        auto* saved = xml != nullptr ? xml->getChildByAttribute("name", "filterState") : nullptr;
        juce::MemoryBlock blob;
        if (saved != nullptr)
            blob.fromBase64Encoding(saved->getStringAttribute("val"));
        auto state = pluginStateXml(blob);
        EXPECT_NE(state, nullptr) << "no plug-in state in " << settings[0].getFullPathName();
        return state;
    }

    const TemporaryHome home;        // before the app starts: it finds no earlier settings or presets
    const HostXErrorHandler xErrors; // windows the test looks at may go meanwhile
    const XDisplay x;
    juce::ChildProcess app;
    Window window{};
    juce::Point<int> origin;
};

TEST_F(AppRealInput, DraggingFeedbackChangesTheReadOutAndTheSavedValue)
{
    const ScreenArea readOut(at(origin, panel::feedbackValue), "app-feedback-value");
    const auto before = readOut.grab();
    dragFeedbackUp(origin);
    EXPECT_TRUE(readOut.changesFrom(before, 10s)) << readOut.lastGrab().getFullPathName();

    const auto state = closeAndReadState();
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(parameterInState(*state, "feedback"), 50.0f);
}

class AppRealInputSave : public AppRealInput, public testing::WithParamInterface<const char*>
{
};

TEST_P(AppRealInputSave, ANameTypedIntoTheSaveDialogBecomesTheFileAndTheCurrentPreset)
{
    const auto name = juce::String::fromUTF8(GetParam());
    const ScreenArea bar(at(origin, panel::presetNameBox), "app-preset-name");
    const auto before = bar.grab();
    ASSERT_NO_FATAL_FAILURE(saveWithTheDialog(x, origin, name));

    EXPECT_TRUE(pumpMessagesUntil(
        [&] { return userPresetFolder(home.path()).getChildFile(name + ".json").existsAsFile(); }, 10s))
        << "no preset file; the user folder holds: " << filesIn(userPresetFolder(home.path()));
    EXPECT_TRUE(bar.changesFrom(before, 10s))
        << "the bar still shows the old name: " << bar.lastGrab().getFullPathName();

    const auto state = closeAndReadState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getStringAttribute("currentPreset"), name);
}

INSTANTIATE_TEST_SUITE_P(Names, AppRealInputSave, testing::ValuesIn(typedNames), nameParam);

TEST_F(AppRealInput, ChoosingFromTheListLoadsThatPreset)
{
    const auto list = presetListIn(home.path());
    ASSERT_GT(list.size(), chosenRow);
    const ScreenArea bar(at(origin, panel::presetNameBox), "app-preset-name");
    const auto before = bar.grab();
    ASSERT_NO_FATAL_FAILURE(chooseFromTheList(origin, chosenRow));
    EXPECT_TRUE(bar.changesFrom(before, 10s)) << bar.lastGrab().getFullPathName();

    const auto state = closeAndReadState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getStringAttribute("currentPreset"), list[chosenRow]);
}

//==============================================================================
// The built VST3 in this program's JUCE host, its editor on the display.
class Vst3RealInput : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.isOpen()) << "no X display";
        ASSERT_TRUE(xdotool({"version"})) << "xdotool is needed";
        plugin = load(Format::vst3);
        ASSERT_NE(plugin, nullptr);
        plugin->prepareToPlay(48000.0, 512);
        editor.reset(plugin->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        editor->setTopLeftPosition(40, 60);
        editor->setVisible(true);
        editor->addToDesktop(0);
        origin = editor->getScreenPosition();
        ASSERT_TRUE(ScreenArea(stillPartOfPanel(origin), "vst3").settles(30s)) << "the page never settled";
    }

    void TearDown() override
    {
        editor.reset();
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    std::unique_ptr<juce::XmlElement> state() const
    {
        // The host's blob holds the plug-in's component state, which is the
        // plug-in's own.
        juce::MemoryBlock hostBlob, component;
        plugin->getStateInformation(hostBlob);
        const auto host = pluginStateXml(hostBlob);
        if (host == nullptr || host->getChildByName("IComponent") == nullptr ||
            !component.fromBase64Encoding(host->getChildByName("IComponent")->getAllSubText()))
        {
            ADD_FAILURE() << "no component state in the host's";
            return nullptr;
        }
        return pluginStateXml(component);
    }

    juce::String currentPreset() const
    {
        const auto xml = state();
        return xml != nullptr ? xml->getStringAttribute("currentPreset") : juce::String();
    }

    const TemporaryHome home; // before the plug-in loads: its presets go here
    const HostXErrorHandler xErrors;
    const XDisplay x;
    const IgnoredSigPipe sigPipe;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::Point<int> origin;
};

TEST_F(Vst3RealInput, DraggingFeedbackIsOneGestureToTheHost)
{
    auto* feedback = pluginParameter(*plugin, Format::vst3, "feedback");
    ASSERT_NE(feedback, nullptr);
    ASSERT_FLOAT_EQ(feedback->getValue(), 0.3f);
    const HostEventLog host(*plugin);
    const auto feedbackIndex = "#" + std::to_string(feedback->getParameterIndex());

    dragFeedbackUp(origin);
    EXPECT_TRUE(pumpMessagesUntil([&] { return std::abs(feedback->getValue() - 0.5f) < 1.0e-4f; }, 10s))
        << feedback->getValue() << " " << host.text();
    pumpMessagesFor(300ms);

    int begins = 0, ends = 0;
    for (const auto& event : host.events())
    {
        begins += event.what == "begin" ? 1 : 0;
        ends += event.what == "end" ? 1 : 0;
        EXPECT_EQ(event.id, feedbackIndex) << event.what << " touched another parameter: " << host.text();
    }
    EXPECT_EQ(begins, 1) << host.text();
    EXPECT_EQ(ends, 1) << host.text();
    ASSERT_FALSE(host.events().empty());
    EXPECT_EQ(host.events().front().what, "begin") << host.text();
    EXPECT_EQ(host.events().back().what, "end") << host.text();
    const auto saved = state();
    ASSERT_NE(saved, nullptr);
    EXPECT_FLOAT_EQ(parameterInState(*saved, "feedback"), 50.0f);
}

class Vst3RealInputSave : public Vst3RealInput, public testing::WithParamInterface<const char*>
{
};

TEST_P(Vst3RealInputSave, ANameTypedIntoTheSaveDialogBecomesTheFileAndTheCurrentPreset)
{
    const auto name = juce::String::fromUTF8(GetParam());
    ASSERT_NO_FATAL_FAILURE(saveWithTheDialog(x, origin, name));
    EXPECT_TRUE(pumpMessagesUntil([&] { return currentPreset() == name; }, 10s)) << currentPreset();
    EXPECT_TRUE(userPresetFolder(home.path()).getChildFile(name + ".json").existsAsFile())
        << userPresetFolder(home.path()).getFullPathName();
}

INSTANTIATE_TEST_SUITE_P(Names, Vst3RealInputSave, testing::ValuesIn(typedNames), nameParam);

TEST_F(Vst3RealInput, ChoosingFromTheListLoadsThatPreset)
{
    const auto list = presetListIn(home.path());
    ASSERT_GT(list.size(), chosenRow);
    ASSERT_EQ(currentPreset(), "Default");
    ASSERT_NO_FATAL_FAILURE(chooseFromTheList(origin, chosenRow));
    EXPECT_TRUE(pumpMessagesUntil([&] { return currentPreset() == list[chosenRow]; }, 10s))
        << currentPreset();
}

} // namespace
} // namespace hosting
