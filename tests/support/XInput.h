#pragma once

#include "support/MessagePump.h"

#include <juce_graphics/juce_graphics.h>

#include <chrono>

namespace wrenlow::test
{

// Real input through the X server: runs xdotool with the given arguments and
// says whether it did what it was asked, within 10 s.
inline bool xdotool(const juce::StringArray& arguments)
{
    juce::StringArray command{"xdotool"};
    command.addArray(arguments);
    juce::ChildProcess process;
    return process.start(command) && process.waitForProcessToFinish(10000) && process.getExitCode() == 0;
}

// The knob drag of the real-input tests: pressed at `start`, 40 px upward in
// steps of 10, then 120 px aside (a drag goes on off its knob), released.
// `moveTo` puts the pointer somewhere and lets the window see it.
template <typename MoveTo>
bool dragUpAndAside(juce::Point<int> start, MoveTo&& moveTo)
{
    moveTo(start);
    if (!xdotool({"mousedown", "1"}))
        return false;
    pumpMessagesFor(std::chrono::milliseconds(50));
    for (int dy = 10; dy <= 40; dy += 10)
        moveTo(start.translated(0, -dy));
    moveTo(start.translated(120, -40));
    return xdotool({"mouseup", "1"});
}

} // namespace wrenlow::test
