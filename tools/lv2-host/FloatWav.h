#pragma once

// Just enough WAV for rendering through the LV2 host without JUCE: reads
// 16/24/32-bit PCM and 32-bit float (plain or extensible headers) and writes
// 32-bit float. PCM is scaled exactly as JUCE's reader scales it, so both
// renderers hear the same input samples.

#include <cstdint>
#include <string>
#include <vector>

namespace floatwav
{

struct Audio
{
    std::uint32_t sampleRate = 0;
    std::vector<std::vector<float>> channels; // all of the same length

    std::size_t numFrames() const noexcept { return channels.empty() ? 0 : channels.front().size(); }
};

// Empty `error` on success; otherwise one line saying what is wrong.
Audio read(const std::string& path, std::string& error);

// Writes via a temporary file beside `path`, so a failed write leaves no
// half-written file behind. False with `error` set on failure.
bool write(const std::string& path, const Audio& audio, std::string& error);

} // namespace floatwav
