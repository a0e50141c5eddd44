#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce::detail
{
// JUCE's own message-loop step (what its plug-in wrappers and modal loops call).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace wrenlow::test
{

// Runs the message loop on this (the message) thread until the condition holds
// or the time is up; returns the condition's last value. Plug-ins build without
// modal loops, so tests pump messages this way instead.
inline bool pumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        if (!juce::detail::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline void pumpMessagesFor(std::chrono::milliseconds duration)
{
    pumpMessagesUntil([] { return false; }, duration);
}

} // namespace wrenlow::test
