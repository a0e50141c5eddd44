// wrenlow-lv2-render: runs a stereo WAV through our LV2 build with the small
// lilv host (no JUCE in this process) and writes a 32-bit float WAV. It takes
// the same --set values as wrenlow-render, so the two can be compared sample
// for sample.
//
// Parameters are the plug-in's control input ports, set before the first run()
// call: the plug-in applies them before it processes that run's audio, so they
// hold from the first sample on, just as wrenlow-render sets them before its
// first block.

#include "FloatWav.h"
#include "Lv2Host.h"
#include "ValueText.h"

#include <lv2/core/lv2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef WRENLOW_LV2_BUNDLE_DIR
#define WRENLOW_LV2_BUNDLE_DIR ""
#endif

namespace
{
constexpr const char* pluginUri = "https://calvenor.audio/plugins/wrenlow";
constexpr long maxBlockLength = 65536;

constexpr int exitFailed = 1;
constexpr int exitBadArguments = 2;

struct Failure
{
    std::string message;
    int exitCode = exitFailed;
};

struct Options
{
    std::vector<std::pair<std::string, std::string>> settings; // id, value text
    std::uint32_t blockLength = 512;
    std::string bundle = WRENLOW_LV2_BUNDLE_DIR;
    std::string input, output;
};

const char* usage =
    "usage: wrenlow-lv2-render [--set ID=VALUE]... [--block N] [--bundle DIR] IN.wav OUT.wav\n"
    "Renders a stereo WAV through the Wrenlow LV2 build at the file's sample rate and\n"
    "writes a 32-bit float WAV. Values are in plain units as for wrenlow-render:\n"
    "time 1..2000 ms, feedback/spread/mod/wet/dry 0..100, sync and bypass on/off,\n"
    "division by name (1/8D) or index. Default block 512 frames; default bundle:\n"
    "  " WRENLOW_LV2_BUNDLE_DIR "\n";

bool parseNumber(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value) &&
           !std::isspace(static_cast<unsigned char>(text.front()));
}

Options parseArguments(int argc, char** argv)
{
    Options options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto needValue = [&]() -> std::string
        {
            if (i + 1 >= argc)
                throw Failure{arg + " needs a value", exitBadArguments};
            return argv[++i];
        };

        if (arg == "--help" || arg == "-h")
        {
            std::fputs(usage, stdout);
            std::exit(0);
        }
        else if (arg == "--set")
        {
            const auto text = needValue();
            const auto equals = text.find('=');
            if (equals == std::string::npos || equals == 0)
                throw Failure{"--set needs ID=VALUE, got '" + text + "'", exitBadArguments};
            options.settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        }
        else if (arg == "--block")
        {
            const auto text = needValue();
            double value = 0.0;
            if (!parseNumber(text, value) || value != std::floor(value) || value < 1.0 ||
                value > static_cast<double>(maxBlockLength))
                throw Failure{"--block needs a whole number from 1 to " + std::to_string(maxBlockLength) +
                                  ", got '" + text + "'",
                              exitBadArguments};
            options.blockLength = static_cast<std::uint32_t>(value);
        }
        else if (arg == "--bundle")
            options.bundle = needValue();
        else if (arg.size() > 1 && arg[0] == '-')
            throw Failure{"unknown option '" + arg + "' (see --help)", exitBadArguments};
        else
            files.push_back(arg);
    }

    if (files.size() != 2)
        throw Failure{files.size() < 2 ? "expected an input and an output file: IN.wav OUT.wav"
                                       : "too many files: '" + files[2] + "' (expected IN.wav OUT.wav)",
                      exitBadArguments};
    if (options.bundle.empty())
        throw Failure{"no LV2 bundle known; give --bundle DIR", exitBadArguments};
    options.input = files[0];
    options.output = files[1];
    return options;
}

// A writable parameter as the bundle's RDF describes it, so the accepted
// values follow the plug-in rather than a copy of its table.
struct Parameter
{
    std::string id; // the port's symbol
    float minimum = 0.0f, maximum = 0.0f;
    bool toggled = false;
    std::vector<std::pair<std::string, float>> scalePoints; // label, value
};

// The control inputs without an lv2:designation (those are the host's:
// enabled, freeWheeling).
std::vector<Parameter> parameterPorts(LilvWorld* world, const LilvPlugin* plugin)
{
    const lv2bench::Node control{lilv_new_uri(world, LV2_CORE__ControlPort)};
    const lv2bench::Node input{lilv_new_uri(world, LV2_CORE__InputPort)};
    const lv2bench::Node designation{lilv_new_uri(world, LV2_CORE__designation)};
    const lv2bench::Node toggled{lilv_new_uri(world, LV2_CORE__toggled)};

    std::vector<Parameter> parameters;
    for (std::uint32_t index = 0; index < lilv_plugin_get_num_ports(plugin); ++index)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        if (!lilv_port_is_a(plugin, port, control.get()) || !lilv_port_is_a(plugin, port, input.get()))
            continue;
        const lv2bench::Node designated{lilv_port_get(plugin, port, designation.get())};
        if (designated)
            continue;

        Parameter p;
        p.id = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        LilvNode *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, port, nullptr, &minimum, &maximum);
        const lv2bench::Node ownedMinimum{minimum}, ownedMaximum{maximum};
        p.minimum = minimum != nullptr ? lilv_node_as_float(minimum) : 0.0f;
        p.maximum = maximum != nullptr ? lilv_node_as_float(maximum) : 1.0f;
        p.toggled = lilv_port_has_property(plugin, port, toggled.get());

        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        LILV_FOREACH(scale_points, j, points)
        {
            const LilvScalePoint* point = lilv_scale_points_get(points, j);
            p.scalePoints.emplace_back(lilv_node_as_string(lilv_scale_point_get_label(point)),
                                       lilv_node_as_float(lilv_scale_point_get_value(point)));
        }
        lilv_scale_points_free(points);
        parameters.push_back(std::move(p));
    }
    return parameters;
}

std::string formatNumber(float value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

// The same spellings wrenlow-render takes: on/off, true/false, 1/0 for
// toggles; a label or an index for a list; otherwise a number in range.
float plainValue(const Parameter& p, const std::string& text)
{
    if (p.toggled)
    {
        if (const auto value = wrenlow::tools::toggleValueFromText(text))
            return *value;
        throw Failure{"'" + text + "' is not a value for " + p.id + " (" + wrenlow::tools::toggleSpellings +
                          ")",
                      exitBadArguments};
    }

    double number = 0.0;
    if (!p.scalePoints.empty())
    {
        for (const auto& [name, value] : p.scalePoints)
            if (wrenlow::tools::equalsIgnoringCase(text, name))
                return value;
        std::string names;
        for (const auto& point : p.scalePoints)
            names += (names.empty() ? "" : " ") + point.first;
        const auto isIndex = parseNumber(text, number) && number == std::floor(number);
        if (!isIndex ||
            std::none_of(p.scalePoints.begin(), p.scalePoints.end(),
                         [&](const auto& point) { return static_cast<double>(point.second) == number; }))
            throw Failure{"'" + text + "' is not a value for " + p.id + " (" + names + ", or " +
                              formatNumber(p.minimum) + ".." + formatNumber(p.maximum) + ")",
                          exitBadArguments};
        return static_cast<float>(number);
    }

    const auto range = formatNumber(p.minimum) + ".." + formatNumber(p.maximum);
    if (!parseNumber(text, number))
        throw Failure{"'" + text + "' is not a number for " + p.id + " (" + range + ")", exitBadArguments};
    if (number < static_cast<double>(p.minimum) || number > static_cast<double>(p.maximum))
        throw Failure{p.id + "=" + text + " is out of range (" + range + ")", exitBadArguments};
    return static_cast<float>(number);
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

void render(const Options& options)
{
    std::error_code sameError;
    if (options.input == options.output ||
        std::filesystem::equivalent(options.input, options.output, sameError))
        throw Failure{"output '" + options.output + "' is the input file; choose another output path"};

    std::string error;
    auto audio = floatwav::read(options.input, error);
    if (!error.empty())
        throw Failure{error};

    const auto bundle = canonicalFolder(options.bundle);
    if (!std::filesystem::is_regular_file(std::filesystem::path(bundle) / "manifest.ttl"))
        throw Failure{"'" + options.bundle + "' is not an LV2 bundle (no manifest.ttl in it)"};

    // Only this bundle is loaded, so an installed copy of ours cannot stand
    // in for the build being tested.
    lv2bench::HostConfig config;
    config.sampleRate = audio.sampleRate;
    config.blockLength = options.blockLength;
    lv2bench::Lv2Host host{config, lv2bench::Lv2Host::OnlyBundle{bundle}};

    const auto* plugin = host.findPlugin(pluginUri);
    if (plugin == nullptr)
        throw Failure{"bundle '" + options.bundle + "' does not hold " + pluginUri};

    // Values are checked before the plug-in is loaded: a typo costs nothing.
    const auto parameters = parameterPorts(host.world(), plugin);
    std::vector<std::pair<const Parameter*, float>> values;
    for (const auto& [id, text] : options.settings)
    {
        const auto found = std::find_if(parameters.begin(), parameters.end(),
                                        [&](const Parameter& p) { return p.id == id; });
        if (found == parameters.end())
        {
            std::string known;
            for (const auto& p : parameters)
                known += (known.empty() ? "" : ", ") + p.id;
            throw Failure{"unknown parameter '" + id + "' (known: " + known + ")", exitBadArguments};
        }
        values.emplace_back(&*found, plainValue(*found, text));
    }

    auto runner = lv2bench::PluginRunner::create(host, plugin, error);
    if (runner == nullptr)
        throw Failure{"cannot run the plug-in: " + error};
    if (runner->numAudioInputs() != 2 || runner->numAudioOutputs() != 2)
        throw Failure{"the plug-in has " + std::to_string(runner->numAudioInputs()) + " audio inputs and " +
                      std::to_string(runner->numAudioOutputs()) + " outputs; this renderer needs 2 and 2"};
    if (audio.channels.size() != 2)
        throw Failure{"'" + options.input + "' has " + std::to_string(audio.channels.size()) +
                      " channel(s); the LV2 build has two fixed audio inputs, so give a stereo file"};

    // Rendering a file is offline work; wrenlow-render tells the processor so too.
    runner->setDesignatedControl(LV2_CORE__freeWheeling, 1.0f);

    for (const auto& [parameter, value] : values)
        runner->setControl(parameter->id, value);

    const auto numFrames = audio.numFrames();
    floatwav::Audio out;
    out.sampleRate = audio.sampleRate;
    out.channels.assign(2, std::vector<float>(numFrames, 0.0f));
    for (std::size_t position = 0; position < numFrames; position += options.blockLength)
    {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(options.blockLength, numFrames - position));
        runner->runFrames(audio.channels[0].data() + position, audio.channels[1].data() + position,
                          out.channels[0].data() + position, out.channels[1].data() + position, count);
    }

    if (!floatwav::write(options.output, out, error))
        throw Failure{error};
}
} // namespace

int main(int argc, char** argv)
{
    try
    {
        render(parseArguments(argc, argv));
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fprintf(stderr, "wrenlow-lv2-render: %s\n", failure.message.c_str());
        return failure.exitCode;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "wrenlow-lv2-render: %s\n", e.what());
        return exitFailed;
    }
}
