#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wrenlow::test
{

// What a host hears from a processor while this lives: gesture begins and
// ends and value changes, by parameter ID, in the order they happen. Read it
// on the thread that changes the parameters.
class HostEventLog final : private juce::AudioProcessorListener
{
public:
    struct Event
    {
        std::string what; // "begin", "set" or "end"
        std::string id;
        float value; // the normalised value set; 0 for a gesture
    };

    explicit HostEventLog(juce::AudioProcessor& processorToWatch) : processor(processorToWatch)
    {
        processor.addListener(this);
    }

    ~HostEventLog() override { processor.removeListener(this); }

    HostEventLog(const HostEventLog&) = delete;
    HostEventLog& operator=(const HostEventLog&) = delete;

    const std::vector<Event>& events() const noexcept { return recorded; }
    bool empty() const noexcept { return recorded.empty(); }
    void clear() { recorded.clear(); }

    // "begin time", "set time", "end time", ...
    std::vector<std::string> shape() const
    {
        std::vector<std::string> result;
        for (const auto& e : recorded)
            result.push_back(e.what + " " + e.id);
        return result;
    }

    // The value each parameter was last set to.
    std::map<std::string, float> valuesSet() const
    {
        std::map<std::string, float> result;
        for (const auto& e : recorded)
            if (e.what == "set")
                result[e.id] = e.value;
        return result;
    }

    // Where the first such event is (a value, when given, to within 1e-3), or -1.
    int indexOf(const std::string& what, const std::string& id, std::optional<float> value = {}) const
    {
        const auto found = std::find_if(recorded.begin(), recorded.end(),
                                        [&](const Event& e) {
                                            return e.what == what && e.id == id &&
                                                   (!value || std::abs(e.value - *value) < 1.0e-3f);
                                        });
        return found == recorded.end() ? -1 : static_cast<int>(found - recorded.begin());
    }

    // Everything, for a failure message: "begin feedback, set feedback 0.750, end feedback".
    std::string text() const
    {
        std::string result;
        for (const auto& e : recorded)
        {
            result += (result.empty() ? "" : ", ") + e.what + " " + e.id;
            if (e.what == "set")
                result += " " + juce::String(e.value, 3).toStdString();
        }
        return result;
    }

private:
    std::string idOf(int index) const
    {
        auto* parameter = processor.getParameters()[index];
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            return withId->paramID.toStdString();
        return "#" + std::to_string(index);
    }

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
    {
        recorded.push_back({"set", idOf(index), value});
    }

    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        recorded.push_back({"begin", idOf(index), 0.0f});
    }

    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        recorded.push_back({"end", idOf(index), 0.0f});
    }

    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    std::vector<Event> recorded;
};

} // namespace wrenlow::test
