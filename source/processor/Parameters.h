#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

namespace wrenlow
{

// Parameter IDs. They also name the parameters in saved state, preset files
// and the page's relays, so they never change.
namespace ParamID
{
inline constexpr const char* time = "time";
inline constexpr const char* sync = "sync";
inline constexpr const char* division = "division";
inline constexpr const char* feedback = "feedback";
inline constexpr const char* spread = "spread";
inline constexpr const char* mod = "mod";
inline constexpr const char* wet = "wet";
inline constexpr const char* dry = "dry";
inline constexpr const char* bypass = "bypass";
} // namespace ParamID

enum class ParameterKind
{
    continuous,
    toggle,
    choice
};

struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float minimum;
    float maximum;
    float defaultValue; // plain units; for the choice, the index
    const char* unit;
};

inline constexpr int numDivisions = 12;

inline constexpr std::array<const char*, numDivisions> divisionNames{
    "1/4", "1/8", "1/16", "1/4D", "1/8D", "1/16D", "1/4T", "1/8T", "1/16T", "1/4(5)", "1/8(5)", "1/16(5)"};

// Length of each note division in beats (quarter notes), in the order above.
inline constexpr std::array<float, numDivisions> subdivisionFactors{
    1.0f, 0.5f, 0.25f, 1.5f, 0.75f, 0.375f, 2.0f / 3.0f, 1.0f / 3.0f, 1.0f / 6.0f, 0.8f, 0.4f, 0.2f};

inline constexpr float continuousStep = 0.1f;

// The host's parameter order is this table's order.
inline constexpr std::array<ParameterInfo, 9> parameterTable{{
    {ParamID::time, "Time", ParameterKind::continuous, 1.0f, 2000.0f, 500.0f, "ms"},
    {ParamID::sync, "Sync", ParameterKind::toggle, 0.0f, 1.0f, 0.0f, ""},
    {ParamID::division, "Division", ParameterKind::choice, 0.0f, float(numDivisions - 1), 1.0f, ""},
    {ParamID::feedback, "Feedback", ParameterKind::continuous, 0.0f, 100.0f, 30.0f, "%"},
    {ParamID::spread, "Spread", ParameterKind::continuous, 0.0f, 100.0f, 0.0f, "%"},
    {ParamID::mod, "Mod", ParameterKind::continuous, 0.0f, 100.0f, 0.0f, "%"},
    {ParamID::wet, "Wet", ParameterKind::continuous, 0.0f, 100.0f, 30.0f, "%"},
    {ParamID::dry, "Dry", ParameterKind::continuous, 0.0f, 100.0f, 100.0f, "%"},
    {ParamID::bypass, "Bypass", ParameterKind::toggle, 0.0f, 1.0f, 0.0f, ""},
}};

inline constexpr int parameterVersionHint = 1;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// The division index from a raw "division" value: truncated and kept in range.
inline int divisionIndexFromValue(float value) noexcept
{
    return juce::jlimit(0, numDivisions - 1, static_cast<int>(value));
}

} // namespace wrenlow
