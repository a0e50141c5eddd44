// The editor shows the web view as a window of another process embedded in
// its own (XEmbed). Whether that window is mapped is decided by the client's
// _XEMBED_INFO flag, which the embedder learns of from X events; here the
// client is a window of a second X connection, as the web view's helper owns
// it, and the cases are those in which the page stayed black. Each runs in the
// first window the program opens, and in one opened after another has come and
// gone (what hands on the events Xlib has queued runs only while there are
// windows, so that a plug-in with its window closed sleeps).
#include "support/MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <ostream>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace
{

using namespace std::chrono_literals;
using namespace wrenlow::test;

enum class Before
{
    noWindow,
    aWindowOpenedAndClosed
};

void PrintTo(Before before, std::ostream* out)
{
    *out << (before == Before::noWindow ? "no window before" : "a window opened and closed before");
}

class EmbeddedWindow : public testing::TestWithParam<Before>
{
protected:
    void SetUp() override
    {
        // JUCE's window set-up asks for an atom no window manager made here
        // (BadAtom): ignored, as hosts do, instead of Xlib's exit.
        previousHandler = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        if (GetParam() == Before::aWindowOpenedAndClosed)
        {
            juce::Component earlier;
            earlier.setBounds(40, 300, 200, 100);
            earlier.addToDesktop(0);
            earlier.setVisible(true);
            pumpMessagesFor(100ms);
            earlier.removeFromDesktop();
            pumpMessagesFor(300ms);
        }

        other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        info = XInternAtom(other, "_XEMBED_INFO", False);
        client = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 100, 0, 0, 0);
        setMappedFlag(false);

        window.setBounds(40, 300, 200, 100);
        embedded = std::make_unique<juce::XEmbedComponent>(client, false, false);
        embedded->setBounds(window.getLocalBounds());
        window.addAndMakeVisible(*embedded);
        window.addToDesktop(0);
        window.setVisible(true);
        pumpMessagesFor(300ms);
    }

    void TearDown() override
    {
        embedded.reset();
        window.removeFromDesktop();
        if (other != nullptr)
        {
            XDestroyWindow(other, client);
            XCloseDisplay(other);
        }
        XSetErrorHandler(previousHandler);
    }

    // What the client asks for, as GTK's plug does: version 0, and the flag.
    void setMappedFlag(bool mapped)
    {
        std::array<long, 2> value{0, mapped ? 1 : 0};
        XChangeProperty(other, client, info, info, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(value.data()), 2);
        XSync(other, False);
    }

    bool isMapped()
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(other, client, &attributes);
        return attributes.map_state != IsUnmapped;
    }

    XErrorHandler previousHandler = nullptr;
    Display* other = nullptr;
    Atom info{};
    Window client{};
    juce::Component window;
    std::unique_ptr<juce::XEmbedComponent> embedded;
};

TEST_P(EmbeddedWindow, IsMappedWhenItsClientAsksEvenIfTheNewsWaitsInXlibsQueue)
{
    ASSERT_FALSE(isMapped());

    // The client asks to be mapped; before the editor's connection is polled,
    // one of its round trips (here the pointer's position) reads the news into
    // Xlib's queue, leaving nothing on the connection to wake the loop.
    setMappedFlag(true);
    [[maybe_unused]] const auto pointer = juce::Desktop::getMousePosition();

    EXPECT_TRUE(pumpMessagesUntil([&] { return isMapped(); }, 2s))
        << "the embedded window stays unmapped, the editor black";
}

TEST_P(EmbeddedWindow, IsMappedAgainWhenUnmappedBehindItsBack)
{
    setMappedFlag(true);
    ASSERT_TRUE(pumpMessagesUntil([&] { return isMapped(); }, 2s));

    // Unmapped by someone else (a reparenting race) while it still asks to be mapped.
    XUnmapWindow(other, client);
    XSync(other, False);

    EXPECT_TRUE(pumpMessagesUntil([&] { return isMapped(); }, 2s))
        << "the embedded window stays unmapped, the editor black";
}

INSTANTIATE_TEST_SUITE_P(Windows, EmbeddedWindow,
                         testing::Values(Before::noWindow, Before::aWindowOpenedAndClosed),
                         [](const testing::TestParamInfo<Before>& param)
                         { return param.param == Before::noWindow ? "FirstWindow" : "AfterAnother"; });

} // namespace
