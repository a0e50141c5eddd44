#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace wrenlow::test
{

// A host's transport, playing at a fixed tempo; with no tempo, it reports
// none (as a host without a transport does).
class FixedTempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead(std::optional<double> bpmToReport) : bpm(bpmToReport) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

} // namespace wrenlow::test
