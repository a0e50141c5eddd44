#pragma once

#include <juce_core/juce_core.h>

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

} // namespace wrenlow::test
