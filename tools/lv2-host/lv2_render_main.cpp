// wrenlow-lv2-render: runs a stereo WAV through our LV2 build with the small
// lilv host (no JUCE in this process) and writes a 32-bit float WAV. It takes
// the same --set values as wrenlow-render, so the two can be compared sample
// for sample.
//
// Parameters are the plug-in's control input ports, set before the first run()
// call: the plug-in applies them before it processes that run's audio, so they
// hold from the first sample on, just as wrenlow-render sets them before its
// first block.

#include "CommandLine.h"
#include "FloatWav.h"
#include "Lv2Host.h"
#include "ValueText.h"

#include <lv2/core/lv2.h>
#include <lv2/units/units.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef WRENLOW_LV2_BUNDLE_DIR
#define WRENLOW_LV2_BUNDLE_DIR ""
#endif
#ifndef WRENLOW_LV2_URI
#error "WRENLOW_LV2_URI is the plug-in's URI, given by the build"
#endif

namespace
{
namespace cli = wrenlow::cli;
namespace lv2host = wrenlow::lv2host;

constexpr const char* programName = "wrenlow-lv2-render";
constexpr const char* pluginUri = WRENLOW_LV2_URI;

struct Options
{
    std::vector<std::string> settings; // "ID=VALUE", checked against the bundle's ports
    std::uint32_t blockLength = 512;
    std::string bundle = WRENLOW_LV2_BUNDLE_DIR;
    std::string input, output;
    bool showHelp = false;
};

const char* usage =
    "usage: wrenlow-lv2-render [--set ID=VALUE]... [--block N] [--bundle DIR] IN.wav OUT.wav\n"
    "Renders a stereo WAV through the Wrenlow LV2 build at the file's sample rate and\n"
    "writes a 32-bit float WAV. Values are in plain units as for wrenlow-render:\n"
    "time 1..2000 ms, feedback/spread/mod/wet/dry 0..100, sync and bypass on/off,\n"
    "division by name (1/8D) or index. Default block 512 frames; default bundle:\n"
    "  " WRENLOW_LV2_BUNDLE_DIR "\n";

// The usage above says what each option does, so the rows carry no help.
const cli::Option<Options> optionTable[]{
    {"--set", "", "ID=VALUE", "",
     [](Options& o, std::string_view value) -> cli::Expected<void>
     {
         // Only the shape now: the names and ranges come from the bundle.
         if (const auto split = cli::splitSetting(value); !split.ok())
             return cli::Error{split.error()};
         o.settings.emplace_back(value);
         return {};
     }},
    {"--block", "", "N", "",
     [](Options& o, std::string_view value) -> cli::Expected<void>
     {
         const auto frames = cli::parseBlockLength(value);
         if (!frames.ok())
             return cli::Error{frames.error()};
         o.blockLength = static_cast<std::uint32_t>(frames.value());
         return {};
     }},
    {"--bundle", "", "DIR", "", cli::setText<&Options::bundle>},
    {"--help", "-h", "", "", cli::setFlag<&Options::showHelp>},
};

cli::Expected<Options> parseArguments(const std::vector<std::string>& args)
{
    Options options;
    const auto parsed = cli::parseCommandLine(args, optionTable, options);
    if (!parsed.ok())
        return cli::Error{parsed.error()};
    if (options.showHelp)
        return options;

    const auto& files = parsed.value();
    if (files.size() != 2)
        return cli::Error{files.size() < 2 ? "expected an input and an output file: IN.wav OUT.wav"
                                           : "too many files: '" + files[2] + "' (expected IN.wav OUT.wav)"};
    if (options.bundle.empty())
        return cli::Error{"no LV2 bundle known; give --bundle DIR"};
    options.input = files[0];
    options.output = files[1];
    return options;
}

// The unit a port's units:unit names, as wrenlow-render writes it in messages.
std::string unitText(const LilvNode* unit)
{
    if (unit == nullptr || !lilv_node_is_uri(unit))
        return {};
    const std::string uri = lilv_node_as_uri(unit);
    for (const auto& [name, text] :
         {std::pair{"ms", "ms"}, {"pc", "%"}, {"hz", "Hz"}, {"khz", "kHz"}, {"db", "dB"}, {"s", "s"}})
        if (uri == std::string(LV2_UNITS_PREFIX) + name)
            return text;
    return {};
}

// The writable parameters as the bundle's RDF describes them, so the accepted
// values follow the plug-in rather than a copy of its table: the control
// inputs without an lv2:designation (those are the host's: enabled,
// freeWheeling).
std::vector<cli::PlainParameter> parameterPorts(LilvWorld* world, const LilvPlugin* plugin)
{
    const lv2host::Node control{lilv_new_uri(world, LV2_CORE__ControlPort)};
    const lv2host::Node input{lilv_new_uri(world, LV2_CORE__InputPort)};
    const lv2host::Node designation{lilv_new_uri(world, LV2_CORE__designation)};
    const lv2host::Node toggled{lilv_new_uri(world, LV2_CORE__toggled)};
    const lv2host::Node unit{lilv_new_uri(world, LV2_UNITS__unit)};

    std::vector<cli::PlainParameter> parameters;
    for (std::uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        if (!lilv_port_is_a(plugin, port, control.get()) || !lilv_port_is_a(plugin, port, input.get()))
            continue;
        const lv2host::Node designated{lilv_port_get(plugin, port, designation.get())};
        if (designated)
            continue;

        cli::PlainParameter p;
        p.id = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        LilvNode *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, port, nullptr, &minimum, &maximum);
        const lv2host::Node ownedMinimum{minimum}, ownedMaximum{maximum};
        p.minimum = minimum != nullptr ? lilv_node_as_float(minimum) : 0.0f;
        p.maximum = maximum != nullptr ? lilv_node_as_float(maximum) : 1.0f;
        const lv2host::Node portUnit{lilv_port_get(plugin, port, unit.get())};
        p.unit = unitText(portUnit.get());

        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH(scale_points, j, points)
        {
            const LilvScalePoint* point = lilv_scale_points_get(points, j);
            p.choices.emplace_back(lilv_node_as_string(lilv_scale_point_get_label(point)),
                                   lilv_node_as_float(lilv_scale_point_get_value(point)));
        }
        lilv_scale_points_free(points);
        // lilv keeps them in no useful order; messages list them by value.
        std::sort(p.choices.begin(), p.choices.end(),
                  [](const auto& a, const auto& b) { return a.second < b.second; });

        if (lilv_port_has_property(plugin, port, toggled.get()))
            p.kind = cli::PlainParameter::Kind::toggle;
        else if (!p.choices.empty())
            p.kind = cli::PlainParameter::Kind::choice;
        parameters.push_back(std::move(p));
    }
    return parameters;
}

std::string canonicalFolder(const std::string& path)
{
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    auto text = (error ? std::filesystem::path(path) : canonical).string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The input, and our plug-in found in the bundle, ready to be run over it.
struct Session
{
    lv2host::Audio audio;
    // Only this bundle is loaded, so an installed copy of ours cannot stand
    // in for the build being tested.
    std::unique_ptr<lv2host::Lv2Host> host;
    const LilvPlugin* plugin = nullptr;
};

cli::Expected<Session> openSession(const Options& options)
{
    std::error_code sameError;
    if (options.input == options.output ||
        std::filesystem::equivalent(options.input, options.output, sameError))
        return cli::Error{"output '" + options.output + "' is the input file; choose another output path"};

    auto audio = lv2host::read(options.input);
    if (!audio.ok())
        return cli::Error{audio.error()};

    const auto bundle = canonicalFolder(options.bundle);
    std::error_code manifestError;
    if (!std::filesystem::is_regular_file(std::filesystem::path(bundle) / "manifest.ttl", manifestError))
        return cli::Error{"'" + options.bundle + "' is not an LV2 bundle (no manifest.ttl in it)"};

    Session session;
    session.audio = std::move(audio).value();
    lv2host::HostConfig config;
    config.sampleRate = session.audio.sampleRate;
    config.blockLength = options.blockLength;
    session.host = std::make_unique<lv2host::Lv2Host>(config, lv2host::Lv2Host::OnlyBundle{bundle});

    session.plugin = session.host->findPlugin(pluginUri);
    if (session.plugin == nullptr)
        return cli::Error{"bundle '" + options.bundle + "' does not hold " + pluginUri};
    return session;
}

// The --set values against the plug-in's ports, before it is loaded: a typo
// costs nothing.
cli::Expected<std::vector<cli::ParameterSetting>> checkSettings(const Options& options,
                                                                const Session& session)
{
    const auto parameters = parameterPorts(session.host->world(), session.plugin);
    std::vector<cli::ParameterSetting> settings;
    for (const auto& text : options.settings)
    {
        auto setting = cli::parseSetting(text, parameters);
        if (!setting.ok())
            return cli::Error{setting.error()};
        settings.push_back(std::move(setting).value());
    }
    return settings;
}

cli::Expected<void> render(const Options& options, Session& session,
                           const std::vector<cli::ParameterSetting>& settings)
{
    const auto& audio = session.audio;
    if (audio.channels.size() != 2)
        return cli::Error{"'" + options.input + "' has " + std::to_string(audio.channels.size()) +
                          " channel(s); the LV2 build has two fixed audio inputs, so give a stereo file"};

    auto created = lv2host::PluginRunner::create(*session.host, session.plugin);
    if (!created.ok())
        return cli::Error{"cannot run the plug-in: " + created.error()};
    const auto runner = std::move(created).value();
    if (runner->numAudioInputs() != 2 || runner->numAudioOutputs() != 2)
        return cli::Error{"the plug-in has " + std::to_string(runner->numAudioInputs()) +
                          " audio inputs and " + std::to_string(runner->numAudioOutputs()) +
                          " outputs; this renderer needs 2 and 2"};

    // Rendering a file is offline work; wrenlow-render tells the processor so too.
    runner->setDesignatedControl(LV2_CORE__freeWheeling, 1.0f);

    for (const auto& setting : settings)
        runner->setControl(setting.id, setting.value);

    const auto numFrames = audio.numFrames();
    lv2host::Audio out;
    out.sampleRate = audio.sampleRate;
    out.channels.assign(2, std::vector<float>(numFrames, 0.0f));
    for (std::size_t position = 0; position < numFrames; position += options.blockLength)
    {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(options.blockLength, numFrames - position));
        runner->runFrames(audio.channels[0].data() + position, audio.channels[1].data() + position,
                          out.channels[0].data() + position, out.channels[1].data() + position, count);
    }

    return lv2host::write(options.output, out);
}
} // namespace

int main(int argc, char** argv)
{
    const auto parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok())
        return cli::refuseCommandLine(programName, parsed.error());
    const auto& options = parsed.value();
    if (options.showHelp)
    {
        std::fputs(usage, stdout);
        return 0;
    }

    auto session = openSession(options);
    if (!session.ok())
    {
        cli::printMessage(programName, session.error());
        return cli::exitFailed;
    }

    const auto settings = checkSettings(options, session.value());
    if (!settings.ok())
        return cli::refuseCommandLine(programName, settings.error());

    if (const auto rendered = render(options, session.value(), settings.value()); !rendered.ok())
    {
        cli::printMessage(programName, rendered.error());
        return cli::exitFailed;
    }
    return 0;
}
