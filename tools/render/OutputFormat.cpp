#include "OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace wrenlow::render
{

namespace
{
struct TypeInfo
{
    FileType type;
    std::string_view optionName;
    std::string_view displayName;
    std::string_view extensions[2]; // the first is the one given to new names
};

const TypeInfo typeTable[]{
    {FileType::wav, "wav", "WAV", {".wav", {}}},
    {FileType::aiff, "aiff", "AIFF", {".aiff", ".aif"}},
    {FileType::flac, "flac", "FLAC", {".flac", {}}},
};

const TypeInfo& infoOf(FileType type)
{
    return *std::find_if(std::begin(typeTable), std::end(typeTable),
                         [type](const TypeInfo& info) { return info.type == type; });
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

// The extension of the last part of the path, dot included; empty if none.
std::string_view extensionOf(std::string_view path)
{
    const auto name = path.substr(path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return name.substr(dot);
}
} // namespace

std::optional<FileType> parseFileType(std::string_view name)
{
    for (const auto& info : typeTable)
        if (info.optionName == name)
            return info.type;
    return std::nullopt;
}

std::optional<SampleEncoding> parseEncoding(std::string_view bits)
{
    if (bits == "16")
        return SampleEncoding::int16;
    if (bits == "24")
        return SampleEncoding::int24;
    if (bits == "32f")
        return SampleEncoding::float32;
    return std::nullopt;
}

std::string_view typeName(FileType type)
{
    return infoOf(type).displayName;
}

std::string_view encodingName(SampleEncoding encoding)
{
    switch (encoding)
    {
    case SampleEncoding::int16:
        return "16";
    case SampleEncoding::int24:
        return "24";
    case SampleEncoding::float32:
        break;
    }
    return "32f";
}

std::string_view standardExtension(FileType type)
{
    return infoOf(type).extensions[0];
}

std::optional<FileType> typeOfPath(std::string_view path)
{
    const auto extension = extensionOf(path);
    for (const auto& info : typeTable)
        for (const auto known : info.extensions)
            if (!known.empty() && equalIgnoringCase(extension, known))
                return info.type;
    return std::nullopt;
}

// Float keeps everything the processor makes, levels above full scale
// included, so WAV (which every tool reads as float) defaults to it. FLAC has
// no float samples. AIFF can hold float only in its AIFF-C variant, which
// many programs that take AIFF do not open, so it gets 24 bits, like FLAC:
// far below the noise of any recording, and clipping is reported if it
// happens.
SampleEncoding defaultEncoding(FileType type)
{
    return type == FileType::wav ? SampleEncoding::float32 : SampleEncoding::int24;
}

cli::Expected<OutputFormat> chooseFormat(FileType type, std::optional<SampleEncoding> requested)
{
    const auto encoding = requested.value_or(defaultEncoding(type));
    if (type == FileType::flac && encoding == SampleEncoding::float32)
        return cli::Error{"FLAC cannot store 32-bit float samples; use --bits 16 or 24, or WAV or AIFF"};
    return OutputFormat{type, encoding};
}

cli::Expected<OutputFormat> formatForOutputPath(const std::string& path,
                                                std::optional<SampleEncoding> requested)
{
    const auto type = typeOfPath(path);
    if (!type)
        return cli::Error{"cannot tell the output format of '" + path +
                          "': the output's extension must be .wav, .aif, .aiff or .flac" +
                          (extensionOf(path).empty() ? " (to render into a folder, use -o DIR)" : "")};
    return chooseFormat(*type, requested);
}

} // namespace wrenlow::render
