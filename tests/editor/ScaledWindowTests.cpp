// The window on a scaled screen. Whatever asks for the scale (the desktop's
// settings, GDK_SCALE, the host), the page must fill the window at the page's
// own size in CSS pixels, be drawn at the window's resolution, be placed
// right from the start, and take clicks where its controls are drawn.
//
// CTest runs this suite once per scale (tests/editor/CMakeLists.txt), each on
// a display of its own; the case comes in through the environment:
//   WRENLOW_TEST_SCREEN_SCALE  the scale the screen's settings ask for (1)
//   WRENLOW_TEST_HOST_SCALE    the host's scale for the editor, if any
//   WRENLOW_TEST_PROGRAM       "app" for the standalone app, else a plug-in
//                              (JUCE leaves a plug-in's scale to the host)
#include "EditorRig.h"
#include "support/XInput.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

using namespace wrenlow::test;

double scaleFromEnvironment(const char* name)
{
    const auto* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atof(text) : 1.0;
}

// A host's window: a bar above the editor (the standalone app's notice, a
// host's own controls), the editor at the host's scale as JUCE's wrappers set it.
class HostWindow : public juce::Component
{
public:
    static constexpr int barHeight = 57;

    explicit HostWindow(juce::AudioProcessorEditor& editorToShow) : editor(editorToShow)
    {
        addAndMakeVisible(holder);
        holder.addAndMakeVisible(editor);
        setOpaque(true);
    }

    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkred); }

    void fit()
    {
        const auto area = editor.getBoundsInParent();
        holder.setBounds(0, barHeight, area.getWidth(), area.getHeight());
        setSize(area.getWidth(), barHeight + area.getHeight());
    }

private:
    juce::AudioProcessorEditor& editor;
    juce::Component holder;
};

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

class ScaledWindow : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        screenScale = scaleFromEnvironment("WRENLOW_TEST_SCREEN_SCALE");
        hostScale = scaleFromEnvironment("WRENLOW_TEST_HOST_SCALE");
        display = XOpenDisplay(nullptr);

        rig = std::make_unique<EditorRig>();
        if (juce::String(std::getenv("WRENLOW_TEST_PROGRAM")) == "app")
        {
            // JUCE read the screens before this program said it is an
            // application (the rig does): read again, as the app does at start.
            ASSERT_TRUE(juce::JUCEApplicationBase::isStandaloneApp());
            // And as on a desktop, whose window manager announces the work
            // area: without it JUCE looks at no screen's scale.
            const auto root = DefaultRootWindow(display);
            std::array<long, 4> area{0, 0, DisplayWidth(display, 0), DisplayHeight(display, 0)};
            const auto workArea = XInternAtom(display, "_NET_WORKAREA", False);
            XChangeProperty(display, root, workArea, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(area.data()), 4);
            XSync(display, False);
            const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays()).refresh();
        }
        window = std::make_unique<HostWindow>(*rig->editor);
        window->fit();
        // Away from the pointer, which Xvfb starts in the middle of the screen:
        // nothing may depend on the pointer coming by.
        window->setTopLeftPosition(0, 0);
        window->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        window->setVisible(true);
        if (hostScale != 1.0)
        {
            rig->editor->setScaleFactor(float(hostScale));
            window->fit();
        }
        pageReady = rig->waitForPage();
        // What the page shows once it has settled (fonts, artwork).
        pumpMessagesFor(1s);
    }

    static void TearDownTestSuite()
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pumpMessagesFor(100ms);
        window.reset();
        rig.reset();
        if (display != nullptr)
            XCloseDisplay(display);
    }

    void SetUp() override
    {
        ASSERT_NE(display, nullptr);
        ASSERT_TRUE(pageReady) << "the page did not load";
    }

    static juce::var value(const juce::String& script) { return rig->valueOf(script); }

    static Window topWindow() { return Window(reinterpret_cast<uintptr_t>(window->getPeer()->getNativeHandle())); }

    // A window's place relative to `relativeTo` and its size, in device pixels.
    static Geometry geometryOf(Window w, Window relativeTo)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, w, &attributes);
        int x = 0, y = 0;
        Window child{};
        XTranslateCoordinates(display, w, relativeTo, 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // The web view's own window: the deepest window under ours bigger than
    // a pixel (the others are JUCE's and GTK's 1x1 helpers).
    static Window webViewWindow()
    {
        Window found{};
        int foundDepth = -1;
        std::function<void(Window, int)> visit = [&](Window w, int depth)
        {
            Window root{}, parent{};
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, w, &root, &parent, &children, &count) == 0)
                return;
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes{};
                XGetWindowAttributes(display, children[i], &attributes);
                if (attributes.width > 1 && depth + 1 > foundDepth)
                {
                    found = children[i];
                    foundDepth = depth + 1;
                }
                visit(children[i], depth + 1);
            }
            if (children != nullptr)
                XFree(children);
        };
        visit(topWindow(), 0);
        return found;
    }

    static int device(double logical) { return juce::roundToInt(logical); }

    static inline double screenScale = 1.0, hostScale = 1.0;
    static inline Display* display = nullptr;
    static inline std::unique_ptr<EditorRig> rig;
    static inline std::unique_ptr<HostWindow> window;
    static inline bool pageReady = false;
};

// First, before anything moves the pointer.
TEST_F(ScaledWindow, ThePageFillsTheWindowAtItsOwnSizeAndTheWindowsResolution)
{
    const double pageScale = screenScale * hostScale;
    const int width = Editor::width, height = Editor::height;

    const auto top = geometryOf(topWindow(), topWindow());
    EXPECT_EQ(top.width, device(width * pageScale)) << "the window's width";
    EXPECT_EQ(top.height, device(HostWindow::barHeight * screenScale + height * pageScale)) << "the window's height";

    const auto web = webViewWindow();
    ASSERT_NE(web, Window{}) << "no web view window";
    const auto page = geometryOf(web, topWindow());
    EXPECT_EQ(page.x, 0) << "the page's place in the window";
    EXPECT_EQ(page.y, device(HostWindow::barHeight * screenScale)) << "the page's place in the window";
    EXPECT_EQ(page.width, device(width * pageScale)) << "the page's width in device pixels";
    EXPECT_EQ(page.height, device(height * pageScale)) << "the page's height in device pixels";

    const auto seen = value("[innerWidth, innerHeight, devicePixelRatio, "
                            "document.documentElement.getBoundingClientRect().width]");
    ASSERT_TRUE(seen.isArray()) << juce::JSON::toString(seen);
    std::cout << "page sees " << juce::JSON::toString(seen, true) << ", window " << top.width << "x" << top.height
              << ", web view " << page.width << "x" << page.height << "+" << page.x << "+" << page.y << std::endl;
    EXPECT_EQ(int(seen[0]), width) << "the page's width in CSS pixels";
    EXPECT_EQ(int(seen[1]), height) << "the page's height in CSS pixels";
    // devicePixelRatio is GTK's whole-number scale only: WebKit leaves its
    // page zoom out of it. The zoom draws at the device's resolution; the
    // sizes above and the click below show that it is the window's scale.
}

// Text is as large as the page asks, so that it fits where it is laid out.
// WebKit keeps zoomed-out text at 9 device pixels or more, whatever the page
// gave it: a page zoomed out to fit the window drew every text from 10 to
// 17 px at 18 and the labels ran into each other. Each size the page uses,
// on the page and in a span of its own.
TEST_F(ScaledWindow, TextIsDrawnAtTheSizeThePageGivesIt)
{
    const auto seen =
        value("(() => {"
              "  const probe = [10, 11, 12, 13, 14, 17].map((px) => {"
              "    const s = document.createElement('span');"
              "    s.textContent = 'FEEDBACK';"
              "    s.style.cssText = `position: absolute; visibility: hidden; font-size: ${px}px`;"
              "    document.body.append(s);"
              "    const size = getComputedStyle(s).fontSize;"
              "    s.remove();"
              "    return [`${px}px`, size];"
              "  });"
              "  const title = document.querySelector('.title');"
              "  return [probe, getComputedStyle(title).fontSize];"
              "})()");
    ASSERT_TRUE(seen.isArray()) << juce::JSON::toString(seen);
    for (const auto& size : *seen[0].getArray())
        EXPECT_EQ(size[1].toString(), size[0].toString()) << "text given " << size[0].toString();
    EXPECT_EQ(seen[1].toString(), juce::String("17px")) << "the title's text";
}

TEST_F(ScaledWindow, AClickOnSaveWhereItIsDrawnOpensTheSaveDialog)
{
    ASSERT_TRUE(xdotool({"version"})) << "xdotool is needed";
    auto& modals = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ(modals.getNumModalComponents(), 0);

    // The button's centre in CSS pixels, then on the screen in device pixels.
    const auto rect = value("(() => { const r = document.getElementById('savePreset').getBoundingClientRect(); "
                            "return [r.left + r.width / 2, r.top + r.height / 2]; })()");
    ASSERT_TRUE(rect.isArray());
    const auto page = geometryOf(webViewWindow(), DefaultRootWindow(display));
    const double pageScale = screenScale * hostScale;
    const auto x = page.x + device(double(rect[0]) * pageScale);
    const auto y = page.y + device(double(rect[1]) * pageScale);

    EXPECT_TRUE(xdotool({"mousemove", juce::String(x), juce::String(y)}));
    pumpMessagesFor(50ms);
    EXPECT_TRUE(xdotool({"click", "1"}));

    EXPECT_TRUE(pumpMessagesUntil(
        [&] { return dynamic_cast<juce::AlertWindow*>(modals.getModalComponent(0)) != nullptr; }, 5s))
        << "no save dialog after a click at " << x << "," << y;
}

// The whole window in each language, for a person to look at: the page
// must be whole and sharp at every scale. The test itself checks that the
// page, not the black behind it, fills the web view's part of the shot.
TEST_F(ScaledWindow, IsPhotographedInEachLanguage)
{
    const auto folder = juce::File(juce::SystemStats::getEnvironmentVariable(
        "WRENLOW_TEST_ARTIFACTS", juce::File::getCurrentWorkingDirectory().getFullPathName()));
    folder.createDirectory();
    const auto caseName = juce::SystemStats::getEnvironmentVariable("WRENLOW_TEST_CASE", "scaled");
    // Without the save dialog the click left open.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpMessagesUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0; }, 5s);
    const auto top = geometryOf(topWindow(), DefaultRootWindow(display));
    const auto page = geometryOf(webViewWindow(), topWindow());

    for (const char* language : {"en", "fr", "zh-Hans"})
    {
        SCOPED_TRACE(language);
        value(juce::String("const s = document.getElementById('lang-select'); s.value = '") + language +
              "'; s.dispatchEvent(new Event('change')); true");
        ASSERT_TRUE(rig->waitFor(juce::String("document.documentElement.lang === '") + language + "'"));
        pumpMessagesFor(300ms);

        const auto shot = folder.getChildFile("window-" + caseName + "-" + language + ".png");
        shot.deleteFile();
        juce::ChildProcess capture;
        ASSERT_TRUE(capture.start(juce::StringArray{
            "import", "-window", "root", "-crop",
            juce::String(top.width) + "x" + juce::String(top.height) + "+" + juce::String(top.x) + "+" +
                juce::String(top.y),
            "+repage", shot.getFullPathName()}))
            << "ImageMagick's import is needed";
        capture.waitForProcessToFinish(20000);
        const auto image = juce::ImageFileFormat::loadFrom(shot);
        ASSERT_TRUE(image.isValid()) << shot.getFullPathName();

        int dark = 0, samples = 0;
        for (int y = page.y; y < page.y + page.height; y += 5)
            for (int x = page.x; x < page.x + page.width; x += 5, ++samples)
                dark += image.getPixelAt(x, y).getBrightness() < 0.05f ? 1 : 0;
        EXPECT_LT(dark, samples / 4) << "mostly black: " << shot.getFullPathName();
        // Down to its last row.
        int lastRowDark = 0;
        for (int x = page.x; x < page.x + page.width; x += 5)
            lastRowDark += image.getPixelAt(x, page.y + page.height - 1).getBrightness() < 0.05f ? 1 : 0;
        EXPECT_LT(lastRowDark, page.width / 5 / 4) << "the last row is black: " << shot.getFullPathName();
    }
    value("const s = document.getElementById('lang-select'); s.value = 'en'; s.dispatchEvent(new Event('change')); true");
}

} // namespace
