#pragma once

// What desktop hosts do that a test host must do too.

#include <csignal>
#include <dlfcn.h>

#include <iostream>
#include <mutex>
#include <set>
#include <utility>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>

namespace hosting
{

// Desktop hosts keep X errors from ending the process; JUCE sets its own
// handler only in an application, not in a plug-in or in this program, and
// Xlib's default one exits on the first error. Without a window manager
// nobody has created the _NET_WM_STATE atom, and JUCE asks windows for that
// property anyway (BadAtom).
class HostXErrorHandler
{
public:
    HostXErrorHandler()
    {
        if (auto* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NODELETE))
            if (auto* set =
                    reinterpret_cast<XErrorHandler (*)(XErrorHandler)>(dlsym(x11, "XSetErrorHandler")))
            {
                setHandler = set;
                previous = setHandler(report);
            }
    }

    ~HostXErrorHandler()
    {
        if (setHandler != nullptr)
            setHandler(previous);
    }

    HostXErrorHandler(const HostXErrorHandler&) = delete;
    HostXErrorHandler& operator=(const HostXErrorHandler&) = delete;

private:
    // Each kind once: the same error comes with every window change.
    static int report(Display*, XErrorEvent* event)
    {
        static std::mutex lock;
        static std::set<std::pair<int, int>> seen;
        const std::scoped_lock scoped(lock);
        if (seen.insert({event->error_code, event->request_code}).second)
            std::cerr << "X error " << int(event->error_code) << " in request " << int(event->request_code)
                      << " (ignored, as a host does)\n";
        return 0;
    }

    XErrorHandler (*setHandler)(XErrorHandler) = nullptr;
    XErrorHandler previous = nullptr;
};

// Like many hosts, ignores SIGPIPE: JUCE writes to the web view's helper also
// when the helper has died, which would end this program instead of failing
// the test, and a helper whose host has gone never exits.
class IgnoredSigPipe
{
public:
    IgnoredSigPipe() : previous(std::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnoredSigPipe() { std::signal(SIGPIPE, previous); }

    IgnoredSigPipe(const IgnoredSigPipe&) = delete;
    IgnoredSigPipe& operator=(const IgnoredSigPipe&) = delete;

private:
    void (*previous)(int);
};

} // namespace hosting
