#pragma once

// Just enough WAV for rendering through the LV2 host without JUCE: reads
// 16/24/32-bit PCM and 32-bit float (plain or extensible headers) and writes
// 32-bit float. PCM is scaled exactly as JUCE's reader scales it, so both
// renderers hear the same input samples.

#include "Expected.h"

#include <cstdint>
#include <string>
#include <vector>

namespace wrenlow::lv2host
{

struct Audio
{
    std::uint32_t sampleRate = 0;
    std::vector<std::vector<float>> channels; // all of the same length

    std::size_t numFrames() const noexcept { return channels.empty() ? 0 : channels.front().size(); }
};

cli::Expected<Audio> read(const std::string& path);

// Writes via a temporary file beside `path`, so a failed write leaves no
// half-written file behind.
cli::Expected<void> write(const std::string& path, const Audio& audio);

} // namespace wrenlow::lv2host
