#include "RenderOptions.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace wrenlow::render
{

namespace
{
// nullopt when the value was taken, else why not.
using ApplyResult = std::optional<std::string>;

struct CommandOption
{
    std::string_view name;      // "--set"
    std::string_view valueName; // empty for a flag
    std::string_view help;
    ApplyResult (*apply)(RenderOptions&, std::string_view value);

    bool takesValue() const noexcept { return !valueName.empty(); }
};

ApplyResult applySet(RenderOptions& options, std::string_view value)
{
    auto setting = parseParameterSetting(value);
    if (!setting.ok())
        return setting.error();
    options.settings.push_back(std::move(setting).value());
    return std::nullopt;
}

ApplyResult applyTempo(RenderOptions& options, std::string_view value)
{
    const auto bpm = parseFiniteNumber(value);
    if (!bpm || !(*bpm > 0.0))
        return "--tempo needs a positive number of beats per minute, got '" + std::string(value) + "'";
    options.tempoBpm = *bpm;
    return std::nullopt;
}

ApplyResult applyBlock(RenderOptions& options, std::string_view value)
{
    const auto size = parseInteger(value);
    if (!size || *size < 1 || *size > RenderOptions::maxBlockSize)
        return "--block needs a whole number from 1 to " + std::to_string(RenderOptions::maxBlockSize) +
               ", got '" + std::string(value) + "'";
    options.blockSize = static_cast<int>(*size);
    return std::nullopt;
}

// A second preset would replace the first wholesale (a preset also resets
// what it leaves out), so more than one is refused rather than half-honoured.
ApplyResult applyPreset(RenderOptions& options, PresetSource::Kind kind, std::string_view value)
{
    const auto* option = kind == PresetSource::Kind::name ? "--preset" : "--preset-file";
    if (options.preset)
        return options.preset->kind == kind
                   ? std::string(option) + " can be given only once"
                   : std::string("--preset and --preset-file cannot be used together");
    if (value.empty())
        return std::string(option) + (kind == PresetSource::Kind::name ? " needs a NAME" : " needs a PATH");
    options.preset = PresetSource{kind, std::string(value)};
    return std::nullopt;
}

// One row per option; --help is generated from these rows.
const CommandOption optionTable[]{
    {"--set", "ID=VALUE",
     "set a parameter in plain units (repeatable), e.g. time=375, sync=on, division=1/8D", applySet},
    {"--preset", "NAME", "start from a preset of the plug-in's library (factory first, then user)",
     [](RenderOptions& o, std::string_view value)
     { return applyPreset(o, PresetSource::Kind::name, value); }},
    {"--preset-file", "PATH", "start from a preset file (JSON); --set values still apply on top",
     [](RenderOptions& o, std::string_view value)
     { return applyPreset(o, PresetSource::Kind::file, value); }},
    {"--list-presets", "", "print the names of the presets in the library and exit",
     [](RenderOptions& o, std::string_view) -> ApplyResult
     {
         // Help, wherever it appears, is what the user gets.
         if (o.action == Action::render)
             o.action = Action::listPresets;
         return std::nullopt;
     }},
    {"--tempo", "BPM", "tempo reported to the processor, for sync", applyTempo},
    {"--bypass", "", "run the host's bypass path instead of the effect",
     [](RenderOptions& o, std::string_view) -> ApplyResult
     {
         o.bypass = true;
         return std::nullopt;
     }},
    {"--tail", "", "append the reported tail (silence in, echoes out) after the input",
     [](RenderOptions& o, std::string_view) -> ApplyResult
     {
         o.appendTail = true;
         return std::nullopt;
     }},
    {"--block", "N", "samples per processing block (default 512, 1..65536)", applyBlock},
    {"--demo", "", "use a built-in 2 s stereo pluck pattern at 48 kHz as the input; give only OUT.wav",
     [](RenderOptions& o, std::string_view) -> ApplyResult
     {
         o.useDemoInput = true;
         return std::nullopt;
     }},
    {"--help", "", "show this help",
     [](RenderOptions& o, std::string_view) -> ApplyResult
     {
         o.action = Action::showHelp;
         return std::nullopt;
     }},
    {"--version", "", "print the version and exit",
     [](RenderOptions& o, std::string_view) -> ApplyResult
     {
         if (o.action != Action::showHelp)
             o.action = Action::showVersion;
         return std::nullopt;
     }},
};

const CommandOption* findOption(std::string_view name) noexcept
{
    if (name == "-h")
        name = "--help";
    const auto found = std::find_if(std::begin(optionTable), std::end(optionTable),
                                    [name](const CommandOption& option) { return option.name == name; });
    return found != std::end(optionTable) ? &*found : nullptr;
}

bool looksLikeOption(std::string_view arg) noexcept
{
    return arg.size() > 1 && arg[0] == '-';
}

std::optional<std::string> checkPositionals(RenderOptions& options,
                                            const std::vector<std::string>& positionals)
{
    if (options.useDemoInput)
    {
        if (positionals.size() != 1)
            return std::string("--demo takes just the output file: wrenlow-render --demo OUT.wav");
        options.outputPath = positionals[0];
        return std::nullopt;
    }

    if (positionals.size() != 2)
        return positionals.size() < 2 ? std::string("expected an input and an output file: IN.wav OUT.wav")
                                      : "too many files: '" + positionals[2] + "' (expected IN.wav OUT.wav)";
    options.inputPath = positionals[0];
    options.outputPath = positionals[1];
    return std::nullopt;
}
} // namespace

Expected<RenderOptions> parseArguments(const std::vector<std::string>& args)
{
    RenderOptions options;
    std::vector<std::string> positionals;
    auto optionsEnded = false;

    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string_view arg = args[i];

        if (optionsEnded || !looksLikeOption(arg))
        {
            positionals.push_back(args[i]);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        // "--name=value" and "--name value" are the same thing.
        const auto equals = arg.find('=');
        const auto name = arg.substr(0, equals);
        const auto* option = findOption(name);
        if (option == nullptr)
            return Error{"unknown option '" + std::string(name) + "'"};

        std::string_view value;
        if (equals != std::string_view::npos)
        {
            if (!option->takesValue())
                return Error{std::string(option->name) + " takes no value"};
            value = arg.substr(equals + 1);
        }
        else if (option->takesValue())
        {
            if (i + 1 >= args.size())
                return Error{std::string(option->name) + " needs " + std::string(option->valueName)};
            value = args[++i];
        }

        if (auto problem = option->apply(options, value))
            return Error{std::move(*problem)};
    }

    // Only rendering reads and writes files.
    if (options.action != Action::render)
        return options;

    if (auto problem = checkPositionals(options, positionals))
        return Error{std::move(*problem)};
    return options;
}

std::vector<std::string> optionWarnings(const RenderOptions& options)
{
    std::vector<std::string> warnings;

    const auto syncSetting = std::find_if(options.settings.rbegin(), options.settings.rend(),
                                          [](const ParameterSetting& s) { return s.id == ParamID::sync; });
    const auto syncOn = syncSetting != options.settings.rend() && syncSetting->value > 0.5f;
    if (syncOn && !options.tempoBpm)
        warnings.emplace_back("sync is on but no --tempo was given, so the free time is used");

    return warnings;
}

std::string usageText()
{
    std::string text = "Usage: wrenlow-render [options] IN.wav OUT.wav\n"
                       "       wrenlow-render [options] --demo OUT.wav\n"
                       "       wrenlow-render --list-presets\n"
                       "\n"
                       "Runs the Wrenlow delay over an audio file (WAV or AIFF, mono or stereo) and\n"
                       "writes a 32-bit float WAV at the input's sample rate.\n"
                       "\n"
                       "Parameters start at their defaults, or at the values of --preset or\n"
                       "--preset-file (a preset sets everything but bypass; what a file leaves out\n"
                       "goes to its default), and then each --set is applied in order.\n"
                       "\n"
                       "Options:\n";

    const auto leftColumn = [](const CommandOption& option)
    {
        return "  " + std::string(option.name) +
               (option.takesValue() ? " " + std::string(option.valueName) : "");
    };
    size_t width = 0;
    for (const auto& option : optionTable)
        width = std::max(width, leftColumn(option).size() + 2);

    for (const auto& option : optionTable)
    {
        auto left = leftColumn(option);
        left.resize(width, ' ');
        text += left + std::string(option.help) + "\n";
    }

    text += "\nParameters (--set ID=VALUE):\n";
    for (const auto& info : parameterTable)
    {
        auto line = "  " + std::string(info.id);
        line.resize(12, ' ');
        switch (info.kind)
        {
        case ParameterKind::continuous:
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
    return text;
}

} // namespace wrenlow::render
