// The plug-in's own window, opened by the strict host as a DAW opens an LV2
// UI (an X11 window of the host's as parent, instance access, ui:touch), and
// a knob turned in it with the mouse: the host must get the new value, the
// gesture and word that the saved state changed.

#include "StrictHost.h"

#include <gtest/gtest.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Last: Xlib's macros clash with the headers above.
#include "hosting/HostGuards.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace wrenlow::lv2test
{
namespace
{

using namespace std::chrono_literals;

// The window's place and size in root-window coordinates. The mouse moves and the screen capture
// in pageShows() use the same numbers, so the three must change together.
constexpr int windowX = 40, windowY = 60, width = 700, height = 196;
// The centre of the FEEDBACK knob on the 700 x 196 page (the page's layout
// tests pin where it is); a drag of 60 px upwards adds 30 %.
constexpr int knobX = windowX + 225, knobY = windowY + 101;

// Runs through the shell and is true only for exit status 0. Output is discarded, so a tool that
// is not installed looks the same as a command that failed.
bool xdotool(const std::string& arguments)
{
    return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

class PluginWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(instance.runner, nullptr) << instance.error;
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (the tests run under xvfb-run)";
        ASSERT_TRUE(xdotool("version")) << "xdotool is needed";

        // Alone on a screen with no window manager, the window stays where it is put.
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), windowX, windowY, width, height, 0,
                                     0, 0);
        XMapWindow(display, parent);
        XSync(display, False);

        beforeTheWindowOpens();
        ASSERT_TRUE(openUi()) << uiError;
    }

    void TearDown() override
    {
        // Order matters: the UI lives inside the parent window and its cleanup code is in the
        // library, so it goes first, then the window, then the connection, and the library is
        // unloaded last.
        closeUi();
        if (display != nullptr)
        {
            if (parent != 0)
                XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        if (library != nullptr)
            dlclose(library);
    }

    virtual void beforeTheWindowOpens() {}

    bool openUi()
    {
        LilvUIs* uis = lilv_plugin_get_uis(instance.plugin);
        const LilvUI* first = uis != nullptr ? lilv_uis_get(uis, lilv_uis_begin(uis)) : nullptr;
        if (first == nullptr)
        {
            uiError = "the plug-in declares no UI";
            lilv_uis_free(uis);
            return false;
        }
        const std::string uiUri = lilv_node_as_uri(lilv_ui_get_uri(first));
        char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(first)), nullptr);
        library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        lilv_free(path);
        lilv_uis_free(uis);
        if (library == nullptr)
        {
            uiError = dlerror();
            return false;
        }
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        for (std::uint32_t index = 0; entry != nullptr && (descriptor = entry(index)) != nullptr; ++index)
            if (uiUri == descriptor->URI)
                break;
        if (descriptor == nullptr)
        {
            uiError = "no UI descriptor for " + uiUri;
            return false;
        }

        touchData = {this, [](LV2UI_Feature_Handle handle, std::uint32_t port, bool grabbed)
                     {
                         auto& self = *static_cast<PluginWindow*>(handle);
                         self.touches.emplace_back(port, grabbed);
                         if (self.onTouch)
                             self.onTouch(port, grabbed);
                     }};
        instanceAccess = {LV2_INSTANCE_ACCESS_URI, instance.runner->handle()};
        parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(parent)};
        touchFeature = {LV2_UI__touch, &touchData};
        idleFeature = {LV2_UI__idleInterface, nullptr};
        std::vector<const LV2_Feature*> features = instance.host.sharedFeatures();
        for (const auto* f : {&instanceAccess, &parentFeature, &touchFeature, &idleFeature})
            features.push_back(f);
        features.push_back(nullptr);

        LV2UI_Widget widget = nullptr;
        char* bundle =
            lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(instance.plugin)), nullptr);
        ui = descriptor->instantiate(descriptor, pluginUri, bundle, write, this, &widget, features.data());
        lilv_free(bundle);
        if (ui == nullptr)
        {
            uiError = "the UI did not instantiate";
            return false;
        }
        idle =
            descriptor->extension_data != nullptr
                ? static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface))
                : nullptr;
        return true;
    }

    // Can be called twice: a test may close the window early, and TearDown then finds ui null.
    // pump() checks ui too, so the audio goes on after the window has closed.
    void closeUi()
    {
        if (ui != nullptr)
            descriptor->cleanup(ui);
        ui = nullptr;
    }

    void waitForPage()
    {
        bool shown = false;
        // pump() does not report whether it timed out, so the condition also stores its result in
        // shown.
        pump(30s, [&] { return shown = pageShows(); });
        ASSERT_TRUE(shown) << "the plug-in's window never showed its page";
        pump(500ms);
    }

    void moveMouse(int x, int y)
    {
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    }

    // Moves to the FEEDBACK knob and holds the button down on it.
    void pressOnKnob()
    {
        moveMouse(knobX, knobY);
        // The loop runs between the move and the press so that the UI can handle the pointer's
        // arrival first.
        pump(100ms);
        ASSERT_TRUE(xdotool("mousedown 1"));
        pump(50ms);
    }

    // Drags the FEEDBACK knob 60 px upwards (+30 %) and lets go.
    void dragKnobUp()
    {
        ASSERT_NO_FATAL_FAILURE(pressOnKnob());
        for (int dy = 10; dy <= 60; dy += 10)
        {
            ASSERT_NO_FATAL_FAILURE(moveMouse(knobX, knobY - dy));
            pump(40ms);
        }
        ASSERT_TRUE(xdotool("mouseup 1"));
        pump(1500ms);
    }

    // What a host does with a UI's write to a control port: it takes the value.
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size,
                      std::uint32_t protocol, const void* buffer)
    {
        auto& self = *static_cast<PluginWindow*>(controller);
        // Protocol 0 means a plain float for a control port. Anything else is dropped and does not
        // appear in writes.
        if (protocol != 0 || size != sizeof(float))
            return;
        const auto value = *static_cast<const float*>(buffer);
        self.writes.emplace_back(port, value);
        self.instance.runner->setControlAt(port, value);
    }

    // The host's loop: UI idle calls, audio blocks and X events.
    void pump(std::chrono::milliseconds duration, const std::function<bool()>& until = {})
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        const auto in = silence(512);
        auto out = silence(512);
        while (std::chrono::steady_clock::now() < end)
        {
            if (idle != nullptr && ui != nullptr)
                idle->idle(ui);
            if (hostRuns)
                instance.runner->runFrames(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                                           512);
            while (XPending(display) > 0)
            {
                XEvent event;
                XNextEvent(display, &event);
            }
            if (until && until())
                return;
            std::this_thread::sleep_for(10ms);
        }
    }

    // The page's paper, not black (no web view yet) or white (no page yet).
    bool pageShows()
    {
        // Reads the root window, so the capture holds what is visible on screen there, including
        // windows embedded in the parent.
        XImage* image = XGetImage(display, DefaultRootWindow(display), windowX, windowY, width, height,
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        // One pixel in seven each way gives 100 columns by 28 rows, 2800 samples; dark and white
        // must each stay below 1400. A sample is dark if its brightest channel is under 13, and
        // white if its dimmest is over 242.
        int sampled = 0, dark = 0, white = 0;
        for (int y = 0; y < height; y += 7)
            for (int x = 0; x < width; x += 7)
            {
                const auto pixel = XGetPixel(image, x, y);
                const int r = static_cast<int>((pixel >> 16) & 0xff),
                          g = static_cast<int>((pixel >> 8) & 0xff), b = static_cast<int>(pixel & 0xff);
                ++sampled;
                dark += std::max({r, g, b}) < 13 ? 1 : 0;
                white += std::min({r, g, b}) > 242 ? 1 : 0;
            }
        XDestroyImage(image);
        return dark < sampled / 2 && white < sampled / 2;
    }

    // Fields are built in this order and destroyed in reverse, so both guards are in place before
    // the plug-in is loaded and outlast it.
    const hosting::HostXErrorHandler xErrors;
    const hosting::IgnoredSigPipe sigPipe;
    // The same block length as the 512 frames pump() runs.
    Instance instance{hostConfig(512)};
    Display* display = nullptr;
    Window parent = 0;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    std::string uiError;

    LV2UI_Touch touchData{};
    LV2_Feature instanceAccess{}, parentFeature{}, touchFeature{}, idleFeature{};
    std::vector<std::pair<std::uint32_t, float>> writes;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    std::function<void(std::uint32_t port, bool grabbed)> onTouch;
    bool hostRuns = true; // false: a host with its transport stopped, which never runs the plug-in
};

TEST_F(PluginWindow, AKnobTurnedInTheWindowReachesTheHostAndItsProject)
{
    waitForPage();

    const auto feedbackPort = instance.runner->controlIndex("feedback");
    const auto writesBefore = writes.size();
    instance.runner->clearOutgoing();

    ASSERT_NO_FATAL_FAILURE(dragKnobUp());

    ASSERT_TRUE(feedbackPort.has_value()) << "the host has no port for feedback";
    ASSERT_GT(writes.size(), writesBefore) << "the window's change never reached the host";
    for (auto it = writes.begin() + static_cast<std::ptrdiff_t>(writesBefore); it != writes.end(); ++it)
        EXPECT_EQ(it->first, *feedbackPort) << "the window wrote to port " << it->first;
    EXPECT_NEAR(writes.back().second, 60.0f, 0.5f);
    EXPECT_EQ(instance.runner->controlValue("feedback").value_or(-1.0f), writes.back().second);

    const std::vector<std::pair<std::uint32_t, bool>> gesture{{*feedbackPort, true}, {*feedbackPort, false}};
    EXPECT_EQ(touches, gesture) << "one drag should be one touch gesture";

    EXPECT_EQ(instance.runner->outgoing().stateChanged, 1u)
        << "the host was not told once that the state changed";
    EXPECT_EQ(instance.runner->outgoing().patchSets, 0u);
    EXPECT_NEAR(savedParameters(*instance.runner)["feedback"], writes.back().second, 1.0e-4f);
}

TEST_F(PluginWindow, AWindowClosedMidDragLeavesTheParameterToTheHost)
{
    waitForPage();
    instance.runner->clearOutgoing();
    ASSERT_NO_FATAL_FAILURE(pressOnKnob());
    moveMouse(knobX, knobY - 20);
    pump(300ms);
    ASSERT_FALSE(touches.empty()) << "the drag did not start";
    EXPECT_EQ(instance.runner->outgoing().stateChanged, 0u) << "the project marked modified mid-drag";

    // The host closes the window while the button is still down.
    closeUi();
    ASSERT_TRUE(xdotool("mouseup 1"));
    const auto feedbackPort = instance.runner->controlIndex("feedback");
    ASSERT_TRUE(feedbackPort.has_value());
    EXPECT_EQ(touches.back(), std::make_pair(*feedbackPort, false)) << "the host was left holding the knob";
    // The drag was an edit like any other: the project is marked modified.
    pump(100ms);
    EXPECT_EQ(instance.runner->outgoing().stateChanged, 1u) << "no state:StateChanged for the edit";

    ASSERT_TRUE(instance.runner->setControl("feedback", 90.0f));
    pump(200ms);
    EXPECT_NEAR(savedParameters(*instance.runner)["feedback"], 90.0f, 1.0e-4f)
        << "the host's value was ignored after the window closed during a drag";
}

// The host's calls (write, touch) come from the message loop, never from
// inside a parameter's listener lock: the audio thread takes that lock when a
// port moves, and a host that runs a block while it handles the call (or
// waits for its audio thread there) must not stall it.
TEST_F(PluginWindow, TheHostsCallsComeWhileTheAudioThreadCanRun)
{
    waitForPage();
    const auto feedbackPort = instance.runner->controlIndex("feedback");
    ASSERT_TRUE(feedbackPort.has_value());

    std::vector<bool> blocksFinished;
    struct Joined : std::vector<std::thread>
    {
        ~Joined()
        {
            for (auto& thread : *this)
                thread.join();
        }
    } audioThreads;
    onTouch = [&](std::uint32_t port, bool grabbed)
    {
        if (!grabbed)
            return;
        // Automation moves the port as the drag begins; the block runs on a thread of its own.
        instance.runner->setControlAt(port, 10.0f);
        auto ran = std::make_shared<std::promise<void>>();
        auto finished = ran->get_future();
        audioThreads.emplace_back(
            [this, ran]
            {
                const auto in = silence(512);
                auto out = silence(512);
                instance.runner->runFrames(in.left.data(), in.right.data(), out.left.data(), out.right.data(),
                                           512);
                ran->set_value();
            });
        // Not a time limit on the block: a stalled one would never finish.
        const auto ok = finished.wait_for(20s) == std::future_status::ready;
        blocksFinished.push_back(ok);
        if (!ok)
            hostRuns = false; // the stalled block still holds the instance
    };
    ASSERT_NO_FATAL_FAILURE(dragKnobUp());
    onTouch = nullptr;

    ASSERT_FALSE(blocksFinished.empty()) << "the drag began no gesture";
    for (const auto finished : blocksFinished)
        EXPECT_TRUE(finished) << "the audio thread stalled while the host handled the window's touch";
}

// A window opened before the host ever ran the plug-in (a host with its
// transport stopped, qtractor so) shows the values the host set.
class PluginWindowOfAStoppedHost : public PluginWindow
{
protected:
    void beforeTheWindowOpens() override
    {
        hostRuns = false;
        ASSERT_TRUE(instance.runner->setControl("feedback", 60.0f));
    }
};

TEST_F(PluginWindowOfAStoppedHost, ShowsThePortValuesSetBeforeTheFirstRun)
{
    waitForPage();
    ASSERT_NO_FATAL_FAILURE(dragKnobUp());
    ASSERT_FALSE(writes.empty()) << "the window's change never reached the host";
    EXPECT_NEAR(writes.back().second, 90.0f, 0.5f) << "the knob did not start from the host's 60 %";
}

// A state restored while the window is open reaches the host's ports, even
// one that brings no port values (a preset of a build whose parameters were
// not ports): the host shows what plays.
TEST_F(PluginWindow, ARestoredStateReachesTheHostsPortsThroughTheWindow)
{
    waitForPage();
    Instance earlier{hostConfig(512)};
    ASSERT_NE(earlier.runner, nullptr) << earlier.error;
    setParameter(*earlier.runner, "time", 100.0f);
    setParameter(*earlier.runner, "feedback", 60.0f);
    run(*earlier.runner, silence(512), 512);
    const auto blob = savedBlob(*earlier.runner);

    ASSERT_NO_FATAL_FAILURE(restoreOnlyTheBlob(instance.host, *instance.runner, blob));
    pump(300ms);
    for (const auto& [id, value] : std::map<std::string, float>{{"time", 100.0f}, {"feedback", 60.0f}})
    {
        EXPECT_EQ(instance.runner->controlValue(id).value_or(-1.0f), value) << id;
        EXPECT_NEAR(savedParameters(*instance.runner)[id], value, 1.0e-4f) << id;
    }
}

} // namespace
} // namespace wrenlow::lv2test
