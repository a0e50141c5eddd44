#pragma once

namespace wrenlow::test
{

// While one lives, the allocations and locks its thread makes are counted
// (from zero); tests/support/RealtimeCounters.cpp interposes what it counts.
struct AudioThreadScope
{
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

int allocationsOnTheAudioThread() noexcept;
int locksOnTheAudioThread() noexcept;

} // namespace wrenlow::test
