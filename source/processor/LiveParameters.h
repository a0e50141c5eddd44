#pragma once

#include "engine/DelayEngine.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <utility>

namespace wrenlow::processor
{

// The live plain values of every parameter in the table, read lock-free on
// the audio thread. A host can put NaN or an infinity into a parameter: the
// audio thread then keeps using the last finite value it read.
class LiveParameters
{
public:
    explicit LiveParameters(juce::AudioProcessorValueTreeState& tree)
        : values(make(tree, std::make_index_sequence<parameters::numParameters>{}))
    {
    }

    // Audio thread only.
    float load(std::size_t index) noexcept { return values[index].load(); }
    bool isOn(std::size_t index) noexcept { return load(index) > 0.5f; }

    // For other threads: the value as it stands, finite or not.
    float raw(std::size_t index) const noexcept { return values[index].raw(); }

    // Every parameter the table routes to the engine, in engine units.
    void writeTargets(engine::DelayTargets& targets) noexcept
    {
        for (std::size_t i = 0; i < parameters::numParameters; ++i)
            if (const auto& target = parameters::parameterTable[i].target; target.field != nullptr)
                targets.*(target.field) = load(i) / target.divisor;
    }

private:
    class FiniteValue
    {
    public:
        explicit FiniteValue(std::atomic<float>* raw) noexcept : value(raw), lastFinite(raw->load()) {}

        float load() noexcept
        {
            const auto v = value->load(std::memory_order_relaxed);
            if (std::isfinite(v))
                lastFinite = v;
            return lastFinite;
        }

        float raw() const noexcept { return value->load(std::memory_order_relaxed); }

    private:
        std::atomic<float>* value;
        float lastFinite; // audio thread only
    };

    static std::atomic<float>* rawValue(juce::AudioProcessorValueTreeState& tree, const char* id)
    {
        auto* value = tree.getRawParameterValue(id);
        jassert(value != nullptr);
        return value;
    }

    template <std::size_t... I>
    static std::array<FiniteValue, sizeof...(I)> make(juce::AudioProcessorValueTreeState& tree,
                                                      std::index_sequence<I...>)
    {
        return {FiniteValue(rawValue(tree, parameters::parameterTable[I].id))...};
    }

    std::array<FiniteValue, parameters::numParameters> values;
};

} // namespace wrenlow::processor
