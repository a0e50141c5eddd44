#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace wrenlow::test
{

// A debug build of JUCE reports a failed assertion or leaked objects on
// standard error and carries on. CTest fails a test whose own output holds
// them (tests/CMakeLists.txt); a program a test starts is checked here.
inline void expectNoJuceComplaints(const juce::String& errorOutput, const juce::String& program)
{
    for (const char* complaint : {"JUCE Assertion failure", "Leaked objects detected"})
        EXPECT_FALSE(errorOutput.contains(complaint)) << program << " reported:\n" << errorOutput;
}

} // namespace wrenlow::test
