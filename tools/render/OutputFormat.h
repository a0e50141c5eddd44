#pragma once

#include "Expected.h"

#include <optional>
#include <string>
#include <string_view>

namespace wrenlow::render
{

// The file types the renderer writes. It reads more (Ogg Vorbis, and what
// else libsndfile knows), but these are the ones chosen by an output's name.
enum class FileType
{
    wav,
    aiff,
    flac
};

// How each sample is stored: --bits 16, 24 or 32f.
enum class SampleEncoding
{
    int16,
    int24,
    float32
};

struct OutputFormat
{
    FileType type = FileType::wav;
    SampleEncoding encoding = SampleEncoding::float32;

    bool operator==(const OutputFormat& other) const
    {
        return type == other.type && encoding == other.encoding;
    }
};

// "wav", "aiff", "flac": the names --format takes.
std::optional<FileType> parseFileType(std::string_view name);
std::optional<SampleEncoding> parseEncoding(std::string_view bits);

std::string_view typeName(FileType type);          // "WAV"
std::string_view encodingName(SampleEncoding e);   // "16", "24", "32f"
std::string_view standardExtension(FileType type); // ".wav"

// The type a path's extension names (any case), if it is one that is written.
std::optional<FileType> typeOfPath(std::string_view path);

// What is written when --bits is not given.
SampleEncoding defaultEncoding(FileType type);

// The type with the requested encoding (or its default), or why that file
// type cannot store it.
cli::Expected<OutputFormat> chooseFormat(FileType type, std::optional<SampleEncoding> requested);

// The format of the output at path, chosen by its extension.
cli::Expected<OutputFormat> formatForOutputPath(const std::string& path,
                                                std::optional<SampleEncoding> requested);

} // namespace wrenlow::render
