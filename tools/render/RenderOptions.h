#pragma once

#include "Expected.h"
#include "OutputFormat.h"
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
    static constexpr int maxJobs = 1024;

    Action action = Action::render;

    // One file (or the demo) into one output...
    std::string inputPath; // empty when useDemoInput
    std::string outputPath;
    bool useDemoInput = false;
    OutputFormat outputFormat; // chosen by outputPath's extension and --bits

    // ...or a batch: every input into the output folder.
    std::vector<std::string> batchInputs;
    std::string outputFolder;          // empty unless a batch
    std::optional<FileType> batchType; // --format; else each input's own
    int jobs = 0;                      // files rendered at once; 0 for one per core

    std::optional<SampleEncoding> encoding; // --bits; else the file type's default

    std::optional<PresetSource> preset;     // applied first, so --set values override it
    std::vector<ParameterSetting> settings; // applied in order, so a later one wins
    std::optional<double> tempoBpm;
    bool bypass = false;
    bool appendTail = false;
    int blockSize = defaultBlockSize;

    bool isBatch() const noexcept { return !outputFolder.empty(); }
};

// Reads the command line (without the program name).
cli::Expected<RenderOptions> parseArguments(const std::vector<std::string>& args);

// Things that are allowed but probably not what was meant.
std::vector<std::string> optionWarnings(const RenderOptions& options);

// The --help text, built from the option and parameter tables.
std::string usageText();

// The --version line.
std::string versionText();

} // namespace wrenlow::render
