/*
 * Converts between WAV files and one float vector per channel. read loads the whole file, walks
 * its chunks to note the format fields and where the samples lie, and decodes only after the
 * format has been checked, so the chunks may come in either order. write builds the header and the
 * interleaved samples in memory, puts them in a staging file and renames that onto the target.
 * Multi-byte values pass through the small byte helpers in both directions, so the result does not
 * depend on the machine's byte order.
 */
#include "FloatWav.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace wrenlow::lv2host
{

namespace
{
constexpr std::uint16_t formatPcm = 1;
constexpr std::uint16_t formatFloat = 3;
constexpr std::uint16_t formatExtensible = 0xFFFE;

// Low byte first: 0x44 0xAC gives 0xAC44, or 44100. The caller must make sure that both bytes
// exist.
std::uint16_t u16(const unsigned char* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const unsigned char* p) noexcept
{
    // Each byte is widened to unsigned before its shift; a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// JUCE left-justifies integer samples in 32 bits and multiplies by 1/2^31;
// doing the same keeps PCM input bit-identical between the two renderers.
float fromLeftJustified(std::uint32_t bits) noexcept
{
    std::int32_t value;
    std::memcpy(&value, &bits, sizeof(value));
    // 0x7fffffff has no exact float form and rounds to 2^31, so the scale is exactly 1/2^31:
    // 0x40000000 becomes 0.5 and 0x80000000 becomes -1.
    constexpr float scale = 1.0f / static_cast<float>(0x7fffffff);
    return static_cast<float>(value) * scale;
}

float decodeSample(const unsigned char* p, std::uint16_t bits, bool isFloat) noexcept
{
    if (isFloat)
    {
        // The bit pattern is taken over as it is, so values beyond +/-1 are neither clipped nor
        // scaled.
        const auto raw = u32(p);
        float value;
        std::memcpy(&value, &raw, sizeof(value));
        return value;
    }
    switch (bits)
    {
    case 16:
        // Moving the sample to the top puts its sign bit in bit 31, so no separate sign extension
        // is needed: 0x4000 becomes 0x40000000, which is 0.5.
        return fromLeftJustified(static_cast<std::uint32_t>(u16(p)) << 16);
    case 24:
        return fromLeftJustified((static_cast<std::uint32_t>(p[0]) << 8) |
                                 (static_cast<std::uint32_t>(p[1]) << 16) |
                                 (static_cast<std::uint32_t>(p[2]) << 24));
    // Only 32-bit PCM gets here, since read refuses other widths before it decodes.
    default:
        return fromLeftJustified(u32(p));
    }
}
} // namespace

cli::Expected<Audio> read(const std::string& path)
{
    Audio audio;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return cli::Error{"cannot open '" + path + "': " + std::strerror(errno)};
    // The chunk and data pointers below point into this buffer, so it has to stay alive and
    // unchanged until the last sample is decoded.
    const std::vector<unsigned char> blob{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    if (blob.size() < 12 || std::memcmp(blob.data(), "RIFF", 4) != 0 ||
        std::memcmp(blob.data() + 8, "WAVE", 4) != 0)
        return cli::Error{"'" + path + "' is not a WAV file"};

    std::uint16_t tag = 0, numChannels = 0, bits = 0, blockAlign = 0;
    std::uint32_t rate = 0;
    bool haveFormat = false;
    const unsigned char* data = nullptr;
    std::size_t dataBytes = 0;

    // Starts after the 12-byte RIFF header and needs a full 8-byte chunk header to go on; a
    // shorter tail is ignored.
    for (std::size_t pos = 12; pos + 8 <= blob.size();)
    {
        const auto* chunk = blob.data() + pos;
        const std::size_t declared = u32(chunk + 4);
        const auto available = blob.size() - (pos + 8);
        // Streamed or truncated files overstate the data size; take what is there.
        const auto size = std::min(declared, available);

        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16)
        {
            tag = u16(chunk + 8);
            numChannels = u16(chunk + 10);
            rate = u32(chunk + 12);
            blockAlign = u16(chunk + 20);
            bits = u16(chunk + 22);
            // The extensible form has a 40-byte body with the GUID at offset 24, so a shorter body
            // keeps its extensible tag and is refused further down.
            if (tag == formatExtensible && size >= 40)
                tag = u16(chunk + 8 + 24); // the sub-format GUID starts with the format tag
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            data = chunk + 8;
            dataBytes = size;
        }
        // Chunks are padded to an even length and the pad byte is not part of the size: a 5-byte
        // chunk advances 8 + 5 + 1 = 14. The step is at least 8, so the loop ends even on empty
        // chunks.
        pos += 8 + size + (size & 1);
    }

    if (!haveFormat || data == nullptr)
        return cli::Error{"'" + path + "' has no " + (haveFormat ? "data" : "format") + " chunk"};
    const bool isFloat = tag == formatFloat && bits == 32;
    const bool isPcm = tag == formatPcm && (bits == 16 || bits == 24 || bits == 32);
    if (!isFloat && !isPcm)
        return cli::Error{"'" + path + "' is " + std::to_string(bits) + "-bit " +
                          (tag == formatFloat ? "float"
                           : tag == formatPcm ? "PCM"
                                              : "format " + std::to_string(tag)) +
                          "; only 16/24/32-bit PCM and 32-bit float are read"};
    const std::size_t bytesPerSample = bits / 8u;
    // This also keeps blockAlign from being zero in the division below.
    if (numChannels == 0 || rate == 0 || blockAlign != numChannels * bytesPerSample)
        return cli::Error{"'" + path + "' has an inconsistent format chunk"};

    // The division drops an incomplete last frame: 10 bytes at 4 bytes per frame give 2 frames.
    const auto numFrames = dataBytes / blockAlign;
    audio.sampleRate = rate;
    audio.channels.assign(numChannels, std::vector<float>(numFrames));
    for (std::size_t frame = 0; frame < numFrames; ++frame)
        for (std::size_t ch = 0; ch < numChannels; ++ch)
            audio.channels[ch][frame] =
                decodeSample(data + frame * blockAlign + ch * bytesPerSample, bits, isFloat);
    return audio;
}

cli::Expected<void> write(const std::string& path, const Audio& audio)
{
    const auto numChannels = static_cast<std::uint32_t>(audio.channels.size());
    const auto numFrames = audio.numFrames();
    // Computed in 64 bits so that an oversized signal is caught by the next test instead of
    // wrapping. The 64 bytes held back there cover the 50 that the RIFF size adds to the data.
    const auto dataBytes = static_cast<std::uint64_t>(numFrames) * numChannels * 4u;
    if (numChannels == 0 || numChannels > 0xFFFF || dataBytes > 0xFFFFFFFFu - 64u)
        return cli::Error{"cannot write '" + path + "': " + std::to_string(numChannels) + " channels of " +
                          std::to_string(numFrames) + " frames do not fit a WAV file"};

    // Non-PCM data takes the 18-byte format chunk and a fact chunk.
    std::string header = "RIFF";
    // The RIFF size leaves out its own first 8 bytes: one stereo frame has 8 data bytes, so 50 + 8
    // = 58 is stored.
    put32(header, static_cast<std::uint32_t>(4 + (8 + 18) + (8 + 4) + 8 + dataBytes));
    header += "WAVEfmt ";
    put32(header, 18);
    put16(header, formatFloat);
    put16(header, static_cast<std::uint16_t>(numChannels));
    put32(header, audio.sampleRate);
    put32(header, audio.sampleRate * numChannels * 4u);
    put16(header, static_cast<std::uint16_t>(numChannels * 4u));
    put16(header, 32);
    // Length of the format extension: none follows, but the 18-byte form needs the field.
    put16(header, 0);
    header += "fact";
    put32(header, 4);
    // The fact chunk counts frames, not samples across the channels.
    put32(header, static_cast<std::uint32_t>(numFrames));
    header += "data";
    put32(header, static_cast<std::uint32_t>(dataBytes));

    std::string body;
    body.reserve(static_cast<std::size_t>(dataBytes));
    for (std::size_t frame = 0; frame < numFrames; ++frame)
        for (const auto& channel : audio.channels)
        {
            // Copying the bits keeps the float exact. The loop indexes each channel up to the
            // first one's length, so they must all be equally long.
            std::uint32_t bits;
            std::memcpy(&bits, &channel[frame], sizeof(bits));
            put32(body, bits);
        }

    const auto staging = path + ".partial";
    {
        std::ofstream out(staging, std::ios::binary | std::ios::trunc);
        if (!out)
            return cli::Error{"cannot write '" + path + "': " + std::strerror(errno)};
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        // Buffered bytes may reach the disk only on close, so the stream is tested after it; a
        // test before could miss a full disk.
        out.close();
        if (!out)
        {
            std::remove(staging.c_str());
            return cli::Error{"cannot write '" + path + "' (disk full?)"};
        }
    }
    // The staging file lies in the same folder, so the rename stays on one file system; on POSIX
    // it replaces an existing target in one step.
    if (std::rename(staging.c_str(), path.c_str()) != 0)
    {
        const std::string reason = std::strerror(errno); // before remove() can change errno
        std::remove(staging.c_str());
        return cli::Error{"cannot write '" + path + "': " + reason};
    }
    return {};
}

} // namespace wrenlow::lv2host
