/*
 * Loads the plug-in from the built bundle for the LV2 tests, sets its parameters, reads back what
 * it saves and feeds it audio. To read saved values, it calls the plug-in's own state interface,
 * catches the string stored there, decodes it to bytes and searches those for parameter entries.
 * The same string can go into another instance through a callback that answers to one key only, so
 * that restore brings no port values.
 */
#include "StrictHost.h"

#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <regex>

#ifndef WRENLOW_LV2_BUNDLE_DIR
#error "WRENLOW_LV2_BUNDLE_DIR names the built bundle"
#endif

namespace wrenlow::lv2test
{

lv2host::HostConfig hostConfig(std::uint32_t blockLength)
{
    lv2host::HostConfig config;
    config.sampleRate = sampleRate;
    config.blockLength = blockLength;
    return config;
}

// On failure runner stays null and error holds the reason, so tests check runner before anything
// else.
Instance::Instance(lv2host::HostConfig config)
    : host(config, lv2host::Lv2Host::OnlyBundle{WRENLOW_LV2_BUNDLE_DIR})
{
    plugin = host.findPlugin(pluginUri);
    if (plugin == nullptr)
        error = "the bundle does not hold the plug-in";
    else if (auto created = lv2host::PluginRunner::create(host, plugin); created.ok())
        runner = std::move(created).value();
    else
        error = created.error();
}

// An id that setControl refuses goes as a patch message instead, its property named by the
// plug-in's URI, a colon and the id.
void setParameter(lv2host::PluginRunner& runner, const std::string& id, float value)
{
    if (!runner.setControl(id, value))
        runner.queuePatchSet(std::string(pluginUri) + ":" + id, value);
}

namespace
{
// JUCE's MemoryBlock::toBase64Encoding: "<size>." then six bits per character
// from its own table, least significant bit first.
std::string decodeJuceBase64(const std::string& text)
{
    static const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find('.');
    if (dot == std::string::npos)
        return {};
    // The size before the dot fixes the output length. "1.AB" gives one byte, 0x81: A is 1 and
    // sets bit 0, B is 2 and sets bit 7.
    std::string out(std::stoul(text.substr(0, dot)), '\0');
    std::size_t bit = 0;
    for (auto c = text.begin() + static_cast<std::ptrdiff_t>(dot) + 1; c != text.end(); ++c)
    {
        const auto digit = table.find(*c);
        if (digit == std::string::npos)
            continue;
        // Characters hold six bits, so the last one can reach past the final byte; the size check
        // drops those bits.
        for (std::size_t k = 0; k < 6; ++k, ++bit)
            if ((digit >> k) & 1u && bit / 8 < out.size())
                out[bit / 8] = static_cast<char>(out[bit / 8] | (1 << (bit % 8)));
    }
    return out;
}

LV2_State_Status storeFirstString(LV2_State_Handle handle, std::uint32_t, const void* value, std::size_t size,
                                  std::uint32_t, std::uint32_t)
{
    auto& text = *static_cast<std::string*>(handle);
    // The size bounds the read even if the value has no terminator.
    if (text.empty())
        text.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
    return LV2_STATE_SUCCESS;
}
} // namespace

std::string savedBlob(lv2host::PluginRunner& runner)
{
    const auto* state = static_cast<const LV2_State_Interface*>(runner.extensionData(LV2_STATE__interface));
    if (state == nullptr)
        return {};

    // The plug-in's state blob, encoded by JUCE, is the first string it stores.
    std::string text;
    state->save(runner.handle(), storeFirstString, &text, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
    return text;
}

namespace
{
struct OnlyTheBlob
{
    LV2_URID key = 0, stringType = 0;
    const std::string* blob = nullptr;
};

// Null for other keys tells the plug-in that they are absent from the state. The string returned
// is the caller's and must outlive the restore call.
const void* retrieveOnlyTheBlob(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                                std::uint32_t* type, std::uint32_t* flags)
{
    const auto& held = *static_cast<const OnlyTheBlob*>(handle);
    if (key != held.key)
        return nullptr;
    *size = held.blob->size() + 1;
    *type = held.stringType;
    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
    return held.blob->c_str();
}
} // namespace

void restoreOnlyTheBlob(lv2host::Lv2Host& host, lv2host::PluginRunner& runner, const std::string& blob)
{
    const auto* state = static_cast<const LV2_State_Interface*>(runner.extensionData(LV2_STATE__interface));
    ASSERT_NE(state, nullptr);
    // URIDs only compare equal within one map, so host must be the one the runner was created
    // with.
    OnlyTheBlob held{host.urids().map((std::string(pluginUri) + ":StateString").c_str()),
                     host.urids().map(LV2_ATOM__String), &blob};
    // A failed assertion only leaves this function; callers need ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    ASSERT_EQ(state->restore(runner.handle(), retrieveOnlyTheBlob, &held, 0, nullptr), LV2_STATE_SUCCESS);
}

std::map<std::string, float> savedParameters(lv2host::PluginRunner& runner)
{
    std::map<std::string, float> values;
    const auto blob = decodeJuceBase64(savedBlob(runner));

    // Searching passes over bytes around the text. An entry matches only with a lowercase id
    // directly followed by its value.
    static const std::regex param{R"re(<PARAM id="([a-z]+)" value="([^"]+)")re"};
    for (std::sregex_iterator it{blob.begin(), blob.end(), param}, end; it != end; ++it)
        values[(*it)[1].str()] = std::stof((*it)[2].str());
    return values;
}

// A 440 Hz tone at 48 kHz, falling by a factor of e every 800 frames, with the right channel
// inverted.
Stereo burst(std::size_t numFrames, std::size_t burstFrames)
{
    Stereo s = silence(numFrames);
    for (std::size_t i = 0; i < std::min(numFrames, burstFrames); ++i)
    {
        const auto v = 0.5f * std::exp(-static_cast<float>(i) / 800.0f) *
                       std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48000.0f);
        s.left[i] = v;
        s.right[i] = -v;
    }
    return s;
}

Stereo silence(std::size_t numFrames)
{
    return Stereo{std::vector<float>(numFrames, 0.0f), std::vector<float>(numFrames, 0.0f)};
}

// The last block may be short: 1000 frames at 512 run as 512 and 488. blockLength must be above
// zero for the loop to advance.
Stereo run(lv2host::PluginRunner& runner, const Stereo& in, std::uint32_t blockLength)
{
    auto out = silence(in.size());
    for (std::size_t at = 0; at < in.size(); at += blockLength)
    {
        const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(blockLength, in.size() - at));
        runner.runFrames(in.left.data() + at, in.right.data() + at, out.left.data() + at,
                         out.right.data() + at, count);
    }
    return out;
}

float peak(const Stereo& signal)
{
    float p = 0.0f;
    for (const auto* channel : {&signal.left, &signal.right})
        for (const auto v : *channel)
            p = std::max(p, std::abs(v));
    return p;
}

} // namespace wrenlow::lv2test
