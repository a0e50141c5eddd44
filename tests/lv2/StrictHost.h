#pragma once

// Helpers for driving the LV2 build through the project's own strict host.

#include "Lv2Host.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#ifndef WRENLOW_LV2_URI
#error "WRENLOW_LV2_URI is the plug-in's URI, given by the build"
#endif

namespace wrenlow::lv2test
{

inline constexpr const char* pluginUri = WRENLOW_LV2_URI;
inline constexpr double sampleRate = 48000.0;

// The nine parameters with their defaults in plain units.
inline const std::map<std::string, float> parameterDefaults{
    {"time", 500.0f}, {"sync", 0.0f}, {"division", 1.0f}, {"feedback", 30.0f}, {"spread", 0.0f},
    {"mod", 0.0f},    {"wet", 30.0f}, {"dry", 100.0f},    {"bypass", 0.0f}};

// One host with one instance of the plug-in, activated.
struct Instance
{
    explicit Instance(lv2host::HostConfig config = {});

    lv2host::Lv2Host host;
    const LilvPlugin* plugin = nullptr;
    std::unique_ptr<lv2host::PluginRunner> runner;
    std::string error; // why there is no runner
};

lv2host::HostConfig hostConfig(std::uint32_t blockLength = 512);

// Sets a parameter as a host would: through its control port, or, for a build
// that has none, through a patch:Set of the parameter's property.
void setParameter(lv2host::PluginRunner& runner, const std::string& id, float value);

// The parameter values inside the plug-in, read from the state it saves:
// what a project would get.
std::map<std::string, float> savedParameters(lv2host::PluginRunner& runner);

// The plug-in's own state blob as it stores it (JUCE's text encoding), and a
// restore that hands back only that blob, as a host preset or project from a
// build whose parameters were not ports holds nothing else.
std::string savedBlob(lv2host::PluginRunner& runner);
void restoreOnlyTheBlob(lv2host::Lv2Host& host, lv2host::PluginRunner& runner, const std::string& blob);

using Stereo = lv2host::StereoSignal;

// A decaying 440 Hz burst in the first `burstFrames` frames, then silence.
Stereo burst(std::size_t numFrames, std::size_t burstFrames);
Stereo silence(std::size_t numFrames);

// Runs the signal through in blocks of `blockLength` (the last may be shorter).
Stereo run(lv2host::PluginRunner& runner, const Stereo& in, std::uint32_t blockLength);

float peak(const Stereo& signal);

} // namespace wrenlow::lv2test
