#pragma once

#include "Expected.h"
#include "ParameterText.h"

#include <optional>
#include <string>
#include <vector>

namespace wrenlow::render
{

// What a run of the program is for. A new kind of run is a new value here and
// a row in the option table.
enum class Action
{
    render,
    listPresets,
    showHelp,
    showVersion
};

// Where the starting values come from before any --set: a preset from the
// plug-in's library, by name, or a preset file anywhere on disk.
struct PresetSource
{
    enum class Kind
    {
        name,
        file
    };

    Kind kind = Kind::name;
    std::string value;

    bool operator==(const PresetSource& other) const { return kind == other.kind && value == other.value; }
};

struct RenderOptions
{
    static constexpr int defaultBlockSize = 512;
    static constexpr int maxBlockSize = 65536;

    Action action = Action::render;

    std::string inputPath; // empty when useDemoInput
    std::string outputPath;
    bool useDemoInput = false;

    std::optional<PresetSource> preset;     // applied first, so --set values override it
    std::vector<ParameterSetting> settings; // applied in order, so a later one wins
    std::optional<double> tempoBpm;
    bool bypass = false;
    bool appendTail = false;
    int blockSize = defaultBlockSize;
};

// Reads the command line (without the program name).
Expected<RenderOptions> parseArguments(const std::vector<std::string>& args);

// Things that are allowed but probably not what was meant.
std::vector<std::string> optionWarnings(const RenderOptions& options);

// The --help text, built from the option and parameter tables.
std::string usageText();

} // namespace wrenlow::render
