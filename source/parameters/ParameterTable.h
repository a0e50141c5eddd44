#pragma once

#include "engine/DelayEngine.h"
#include "engine/NoteDivisions.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace wrenlow::parameters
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

// Where a parameter's value goes in the engine's targets, and by what it is
// divided on the way (percent to a fraction).
struct EngineTarget
{
    float engine::DelayTargets::*field = nullptr;
    float divisor = 1.0f;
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
    bool onPage;         // has a control on the panel (the host's bypass has none)
    EngineTarget target; // none for the parameters the processor reads itself
};

inline constexpr float continuousStep = 0.1f;
inline constexpr float percent = 100.0f;

using Targets = engine::DelayTargets;
using Engine = engine::DelayEngine;

// The host's parameter order is this table's order, and so are the LV2
// build's port indices: hosts keep both in their projects, so parameters are
// only ever appended, never inserted, moved or removed. The page, preset
// files and saved state know the parameters by ID, not by position.
// clang-format off
inline constexpr std::array<ParameterInfo, 9> parameterTable{{
    {ParamID::time,     "Time",     ParameterKind::continuous, Engine::minDelayMs, Engine::maxDelayMs,              500.0f, "ms", true,  {}},
    {ParamID::sync,     "Sync",     ParameterKind::toggle,     0.0f,               1.0f,                            0.0f,   "",   true,  {}},
    {ParamID::division, "Division", ParameterKind::choice,     0.0f,               float(engine::numDivisions - 1), 1.0f,   "",   true,  {}},
    {ParamID::feedback, "Feedback", ParameterKind::continuous, 0.0f,               100.0f,                          30.0f,  "%",  true,  {&Targets::feedback, percent}},
    {ParamID::spread,   "Spread",   ParameterKind::continuous, 0.0f,               100.0f,                          0.0f,   "%",  true,  {&Targets::spread, percent}},
    {ParamID::mod,      "Mod",      ParameterKind::continuous, 0.0f,               100.0f,                          0.0f,   "%",  true,  {&Targets::mod, percent}},
    {ParamID::wet,      "Wet",      ParameterKind::continuous, 0.0f,               100.0f,                          30.0f,  "%",  true,  {&Targets::wet, percent}},
    {ParamID::dry,      "Dry",      ParameterKind::continuous, 0.0f,               100.0f,                          100.0f, "%",  true,  {&Targets::dry, percent}},
    {ParamID::bypass,   "Bypass",   ParameterKind::toggle,     0.0f,               1.0f,                            0.0f,   "",   false, {}},
}};
// clang-format on

inline constexpr std::size_t numParameters = parameterTable.size();

inline constexpr int parameterVersionHint = 1;

// A parameter's position in the table; the table's size for an unknown ID.
constexpr std::size_t indexOf(std::string_view id) noexcept
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        if (std::string_view(parameterTable[i].id) == id)
            return i;
    return parameterTable.size();
}

static_assert(indexOf(ParamID::time) == 0 && indexOf(ParamID::bypass) == numParameters - 1);

using engine::divisionIndexFromValue;
using engine::divisionNames;
using engine::numDivisions;
using engine::subdivisionFactors;

} // namespace wrenlow::parameters
