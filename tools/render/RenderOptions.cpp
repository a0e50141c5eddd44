/*
 * Turns the command line into a RenderOptions, and writes the help, version and warning texts that
 * go with it. cli::parseCommandLine works from optionTable, whose handlers each check one value
 * and either store it or return an error, and it gives back the positionals. What depends on
 * several options together, such as the output format, is settled afterwards in checkPositionals,
 * so those checks do not depend on the order of the options. That step is skipped when the action
 * is help, the version or the preset list.
 */
#include "RenderOptions.h"

#include "CommandLine.h"

#include <algorithm>
#include <string_view>

namespace wrenlow::render
{

using namespace parameters;

namespace
{
using Applied = cli::Expected<void>;
using CommandOption = cli::Option<RenderOptions>;

// Settings are appended in command-line order, repeats included, so that when they are applied in
// order the last value given for an ID wins.
Applied applySet(RenderOptions& options, std::string_view value)
{
    auto setting = parseParameterSetting(value);
    if (!setting.ok())
        return cli::Error{setting.error()};
    options.settings.push_back(std::move(setting).value());
    return {};
}

Applied applyTempo(RenderOptions& options, std::string_view value)
{
    const auto bpm = cli::parseFiniteNumber(value);
    // A beat lasts 60 / BPM seconds: 120 gives 0.5 s, while 0 would give no finite length, so zero
    // is refused along with negative values.
    if (!bpm || !(*bpm > 0.0))
        return cli::Error{"--tempo needs a positive number of beats per minute, got '" + std::string(value) +
                          "'"};
    options.tempoBpm = *bpm;
    return {};
}

Applied applyBlock(RenderOptions& options, std::string_view value)
{
    const auto size = cli::parseBlockLength(value);
    if (!size.ok())
        return cli::Error{size.error()};
    options.blockSize = size.value();
    return {};
}

Applied applyOutputFolder(RenderOptions& options, std::string_view value)
{
    // An empty outputFolder means the option has not been seen yet. That is why an empty value is
    // refused below: once stored, it would look like no folder at all.
    if (!options.outputFolder.empty())
        return cli::Error{"--output-dir can be given only once"};
    if (value.empty())
        return cli::Error{"--output-dir needs a folder"};
    options.outputFolder = std::string(value);
    return {};
}

Applied applyFormat(RenderOptions& options, std::string_view value)
{
    const auto type = parseFileType(value);
    if (!type)
        return cli::Error{"--format needs wav, aiff or flac, got '" + std::string(value) + "'"};
    options.batchType = type;
    return {};
}

Applied applyBits(RenderOptions& options, std::string_view value)
{
    // FLAC with 32f is not caught here, since the option or file name that decides the type may
    // still follow; chooseFormat refuses it once both are known.
    const auto encoding = parseEncoding(value);
    if (!encoding)
        return cli::Error{"--bits needs 16, 24 or 32f, got '" + std::string(value) + "'"};
    options.encoding = encoding;
    return {};
}

Applied applyJobs(RenderOptions& options, std::string_view value)
{
    const auto jobs = cli::parseWholeNumber("--jobs", value, 1, RenderOptions::maxJobs);
    if (!jobs.ok())
        return cli::Error{jobs.error()};
    options.jobs = static_cast<int>(jobs.value());
    return {};
}

// A second preset would replace the first wholesale (a preset also resets
// what it leaves out), so more than one is refused rather than half-honoured.
Applied applyPreset(RenderOptions& options, PresetSource::Kind kind, std::string_view value)
{
    // Names the option being handled now, while options.preset->kind tells which one came before:
    // two --preset options give "only once", but --preset followed by --preset-file gives "cannot
    // be used together".
    const auto* option = kind == PresetSource::Kind::name ? "--preset" : "--preset-file";
    if (options.preset)
        return cli::Error{options.preset->kind == kind
                              ? std::string(option) + " can be given only once"
                              : std::string("--preset and --preset-file cannot be used together")};
    if (value.empty())
        return cli::Error{std::string(option) +
                          (kind == PresetSource::Kind::name ? " needs a NAME" : " needs a PATH")};
    // Only the source is recorded. The preset is not looked up until loadPreset, so a misspelt
    // name passes parsing.
    options.preset = PresetSource{kind, std::string(value)};
    return {};
}

// One row per option; --help is generated from these rows.
const CommandOption optionTable[]{
    {"--set", "", "ID=VALUE",
     "set a parameter in plain units (repeatable), e.g. time=375, sync=on, division=1/8D", applySet},
    {"--preset", "", "NAME", "start from a preset of the plug-in's library (factory first, then user)",
     [](RenderOptions& o, std::string_view value)
     { return applyPreset(o, PresetSource::Kind::name, value); }},
    {"--preset-file", "", "PATH", "start from a preset file (JSON); --set values still apply on top",
     [](RenderOptions& o, std::string_view value)
     { return applyPreset(o, PresetSource::Kind::file, value); }},
    {"--list-presets", "", "", "print the names of the presets in the library and exit",
     [](RenderOptions& o, std::string_view) -> Applied
     {
         // Help or the version, wherever they appear, are what the user gets.
         if (o.action == Action::render)
             o.action = Action::listPresets;
         return {};
     }},
    {"--tempo", "", "BPM", "tempo reported to the processor, for sync", applyTempo},
    {"--bypass", "", "", "run the host's bypass path instead of the effect",
     cli::setFlag<&RenderOptions::bypass>},
    {"--tail", "", "", "append the reported tail (silence in, echoes out) after the input",
     cli::setFlag<&RenderOptions::appendTail>},
    {"--block", "", "N", "samples per processing block (default 512, 1..65536)", applyBlock},
    {"--bits", "", "16|24|32f",
     "output samples: 16 or 24-bit integer, or 32-bit float (default 32f for WAV, 24 otherwise)", applyBits},
    {"--output-dir", "-o", "DIR", "render every input into DIR, under its own name (the batch form)",
     applyOutputFolder},
    {"--format", "", "wav|aiff|flac", "the type of every output of a batch (default: each input's own)",
     applyFormat},
    {"--jobs", "-j", "N", "files a batch renders at once (default: one per processor core)", applyJobs},
    {"--demo", "", "", "use a built-in 2 s stereo pluck pattern at 48 kHz as the input; give only OUT",
     cli::setFlag<&RenderOptions::useDemoInput>},
    {"--help", "-h", "", "show this help and exit",
     [](RenderOptions& o, std::string_view) -> Applied
     {
         // Set unconditionally, so help wins in either order: after --version it replaces
         // showVersion, and before --version the test in the next row leaves it alone.
         o.action = Action::showHelp;
         return {};
     }},
    {"--version", "", "", "print the program's name and version and exit",
     [](RenderOptions& o, std::string_view) -> Applied
     {
         // The version replaces a request for the preset list, but not one for help.
         if (o.action != Action::showHelp)
             o.action = Action::showVersion;
         return {};
     }},
};

// In a batch every positional is an input, the last one included: "a.wav b.wav -o DIR" has two
// inputs and no OUT. outputPath and outputFormat are therefore left unset here, and a --format
// that cannot hold the requested --bits is refused before any input is considered.
Applied checkBatch(RenderOptions& options, const std::vector<std::string>& positionals)
{
    if (options.useDemoInput)
        return cli::Error{"--demo and --output-dir cannot be used together"};
    if (positionals.empty())
        return cli::Error{"--output-dir needs input files: wrenlow-render IN... -o DIR"};
    options.batchInputs = positionals;

    // Each input's own type is checked against --bits when the batch is planned.
    if (options.batchType)
        if (auto format = chooseFormat(*options.batchType, options.encoding); !format.ok())
            return cli::Error{format.error()};
    return {};
}

// Decides what the positionals mean, which needs all the options read first: in a batch they are
// all inputs, with --demo the single one is OUT, and otherwise the two are IN and OUT. The batch
// case returns early, so everything after it deals with exactly one output.
Applied checkPositionals(RenderOptions& options, const std::vector<std::string>& positionals)
{
    if (options.isBatch())
        return checkBatch(options, positionals);
    if (options.batchType)
        return cli::Error{"--format is for the batch form (IN... -o DIR); a single output's extension "
                          "chooses its format"};

    if (options.useDemoInput)
    {
        if (positionals.size() != 1)
            return cli::Error{"--demo takes just the output file: wrenlow-render --demo OUT"};
        options.outputPath = positionals[0];
    }
    else
    {
        // positionals[2] is read only when the size is neither 2 nor below 2, so a third entry
        // exists.
        if (positionals.size() != 2)
            return cli::Error{positionals.size() < 2
                                  ? std::string("expected an input and an output file: IN OUT")
                                  : "too many files: '" + positionals[2] +
                                        "' (expected IN OUT, or IN... -o DIR for several inputs)"};
        options.inputPath = positionals[0];
        options.outputPath = positionals[1];
    }

    // The extension gives the type and --bits, if present, the encoding: out.aif alone becomes
    // 24-bit AIFF, and out.flac with --bits 32f is refused.
    auto format = formatForOutputPath(options.outputPath, options.encoding);
    if (!format.ok())
        return cli::Error{format.error()};
    options.outputFormat = format.value();
    return {};
}
} // namespace

cli::Expected<RenderOptions> parseArguments(const std::vector<std::string>& args)
{
    RenderOptions options;
    // The handlers write into options by reference, so after an error it may be partly filled; it
    // is dropped and only the error is returned.
    const auto positionals = cli::parseCommandLine(args, optionTable, options);
    if (!positionals.ok())
        return cli::Error{positionals.error()};

    // Only rendering reads and writes files.
    if (options.action != Action::render)
        return options;

    if (auto checked = checkPositionals(options, positionals.value()); !checked.ok())
        return cli::Error{checked.error()};
    return options;
}

std::vector<std::string> optionWarnings(const RenderOptions& options)
{
    std::vector<std::string> warnings;

    // Searching from the back finds the last sync setting, the one that takes effect: sync=on
    // followed by sync=off gives no warning. If sync was never set the search ends at rend(),
    // which must be tested before the value is read.
    const auto syncSetting = std::find_if(options.settings.rbegin(), options.settings.rend(),
                                          [](const ParameterSetting& s) { return s.id == ParamID::sync; });
    const auto syncOn = syncSetting != options.settings.rend() && syncSetting->value > 0.5f;
    if (syncOn && !options.tempoBpm)
        warnings.emplace_back("sync is on but no --tempo was given, so the free time is used");

    return warnings;
}

// The option and parameter lists come from the tables, so new rows appear by themselves. The prose
// is fixed text, and the defaults, extensions and exit statuses it names must be kept in step by
// hand.
std::string usageText()
{
    std::string text = "Usage: wrenlow-render [options] IN OUT\n"
                       "  or:  wrenlow-render [options] IN... -o DIR\n"
                       "  or:  wrenlow-render [options] --demo OUT\n"
                       "  or:  wrenlow-render --list-presets\n"
                       "\n"
                       "Runs the Wrenlow delay over audio files, offline. The output has the input's\n"
                       "channels (mono or stereo) and sample rate.\n"
                       "\n"
                       "Reads WAV (16, 24 or 32-bit integer, 32-bit float), AIFF, FLAC and Ogg Vorbis,\n"
                       "and the other types libsndfile reads. Writes WAV, AIFF or FLAC, chosen by the\n"
                       "extension of OUT (.wav, .aif or .aiff, .flac), as 32-bit float for WAV and\n"
                       "24-bit for AIFF and FLAC unless --bits says otherwise. Integer samples beyond\n"
                       "full scale are clipped, with a warning that counts them.\n"
                       "\n"
                       "With -o DIR every IN is rendered with the same settings into DIR, a folder\n"
                       "that exists, several at once, each under its own name. An output keeps its\n"
                       "input's type (WAV for Ogg Vorbis and other types that are only read) unless\n"
                       "--format names one; the input's extension is kept when it names the output's\n"
                       "type, and replaced by .wav, .aiff or .flac when not. Nothing is rendered when\n"
                       "two inputs would make the same output or an output would replace an input. A\n"
                       "file that fails is reported on one line and the others still finish.\n"
                       "\n"
                       "Parameters start at their defaults, or at the values of --preset or\n"
                       "--preset-file (a preset sets everything but bypass; what a file leaves out\n"
                       "goes to its default), and then each --set is applied in order.\n"
                       "\n"
                       "An output is written under a hidden name beside it and renamed into place\n"
                       "when it is complete, so a failed render leaves an existing file untouched.\n"
                       "\n"
                       "Options:\n";

    text += cli::optionList(optionTable);

    text += "\nParameters (--set ID=VALUE):\n";
    for (const auto& info : parameterTable)
    {
        auto line = "  " + std::string(info.id);
        // Pads to 12 columns so that the values line up. resize also cuts, so after the two-space
        // indent an ID has room for ten characters, or nine if a gap is to remain.
        line.resize(12, ' ');
        switch (info.kind)
        {
        case ParameterKind::continuous:
            // The casts drop any fraction, so a bound of 0.5 would be shown as 0.
            line += std::to_string(static_cast<int>(info.minimum)) + ".." +
                    std::to_string(static_cast<int>(info.maximum)) + " " + info.unit;
            break;
        case ParameterKind::toggle:
            line += "on/off";
            break;
        case ParameterKind::choice:
            for (const auto* name : divisionNames)
                line += std::string(name) + " ";
            line += "(or 0.." + std::to_string(numDivisions - 1) + ")";
            break;
        }
        text += line + "\n";
    }

    text += "\nExit status:\n"
            "  0  every file was rendered\n"
            "  1  a render failed (in a batch: at least one file)\n"
            "  2  the command line was refused, and nothing was rendered\n";
    return text;
}

std::string versionText()
{
    // Starting from a std::string makes each + a concatenation, which two bare literals do not
    // allow.
    return std::string("wrenlow-render ") + WRENLOW_RENDER_VERSION + "\n";
}

} // namespace wrenlow::render
