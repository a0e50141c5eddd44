/*
 * Saves and restores a processor through its own state calls, and builds or opens the saved bytes
 * by hand so tests can feed it chosen input. wrap and textOf share one layout: 8 header bytes, the
 * text, one zero byte. snapshot reads the table's parameters into a map by ID, so two instances
 * can be compared after a restore.
 */
#pragma once

#include "processor/PluginProcessor.h"
#include "support/ParameterSetting.h"

#include <map>
#include <optional>
#include <string>

namespace wrenlow::test
{

using Processor = processor::CalvenorDigitalDelayAudioProcessor;
using parameters::parameterTable;

inline juce::MemoryBlock save(Processor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation(blob);
    return blob;
}

inline void restore(Processor& processor, const juce::MemoryBlock& blob)
{
    processor.setStateInformation(blob.getData(), static_cast<int>(blob.getSize()));
}

// A blob built by hand, so that tests do not depend on the code under test to
// write what they feed it: magic, little-endian length, text, zero byte.
inline juce::MemoryBlock wrap(const std::string& xmlText,
                              std::optional<juce::uint32> lengthField = std::nullopt)
{
    // A given lengthField replaces the real text size, so the header can be made to disagree with
    // what follows it.
    const auto length = lengthField.value_or(static_cast<juce::uint32>(xmlText.size()));
    juce::MemoryBlock blob;
    // A length of 300 (0x12c) is stored as 0x2c, 0x01, 0x00, 0x00.
    const unsigned char header[] = {0x56,
                                    0x43,
                                    0x32,
                                    0x21,
                                    static_cast<unsigned char>(length & 0xff),
                                    static_cast<unsigned char>((length >> 8) & 0xff),
                                    static_cast<unsigned char>((length >> 16) & 0xff),
                                    static_cast<unsigned char>((length >> 24) & 0xff)};
    blob.append(header, sizeof(header));
    blob.append(xmlText.data(), xmlText.size());
    const char zero = 0;
    blob.append(&zero, 1);
    return blob;
}

// The XML text of a well-formed blob: everything between the header and the zero byte.
inline std::string textOf(const juce::MemoryBlock& blob)
{
    // 8 header bytes and the zero byte make 9; with fewer, the unsigned subtraction below would
    // wrap.
    if (blob.getSize() < 9)
        return {};
    return std::string(static_cast<const char*>(blob.getData()) + 8, blob.getSize() - 9);
}

inline float plain(Processor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

using Snapshot = std::map<std::string, float>;

inline Snapshot snapshot(Processor& processor)
{
    Snapshot values;
    for (const auto& info : parameterTable)
        values[info.id] = plain(processor, info.id);
    return values;
}

inline int countOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    // Resuming past the whole match counts without overlap: "aa" occurs twice in "aaaa". The
    // needle must not be empty, or the search would never advance.
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

} // namespace wrenlow::test
