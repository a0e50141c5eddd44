/*
 * Builds one JUCE web relay for each table entry shown on the page, adds them to the browser
 * options, then binds each to its parameter in the value tree. The relays must exist before addTo,
 * and ParameterAttachments comes last because it binds to those same relay objects. Slider
 * parameters also get a gesture watcher, so a drag left open can be ended from this side.
 */
#include "editor/ParameterRelays.h"

namespace wrenlow::editor
{

using parameters::ParameterKind;

ParameterRelays::ParameterRelays()
{
    for (const auto& info : parameters::parameterTable)
    {
        if (!info.onPage)
            continue;

        // The switch fills one of the three pointers. Later code tells the kind by which one is
        // set and dereferences comboBox when the other two are null, so a new kind needs its own
        // branch there too.
        Relay relay{&info, {}, {}, {}};
        switch (info.kind)
        {
        case ParameterKind::continuous:
            relay.slider = std::make_unique<juce::WebSliderRelay>(info.id);
            break;
        case ParameterKind::toggle:
            relay.toggle = std::make_unique<juce::WebToggleButtonRelay>(info.id);
            break;
        case ParameterKind::choice:
            relay.comboBox = std::make_unique<juce::WebComboBoxRelay>(info.id);
            break;
        }
        relays.push_back(std::move(relay));
    }
}

ParameterRelays::~ParameterRelays() = default;

juce::WebBrowserComponent::Options ParameterRelays::addTo(juce::WebBrowserComponent::Options options) const
{
    // The options refer back to the relay objects; holding them by unique_ptr keeps their
    // addresses fixed when the vector moves its elements.
    for (const auto& relay : relays)
    {
        if (relay.slider != nullptr)
            options = options.withOptionsFrom(*relay.slider);
        else if (relay.toggle != nullptr)
            options = options.withOptionsFrom(*relay.toggle);
        else
            options = options.withOptionsFrom(*relay.comboBox);
    }
    return options;
}

// Gives the different JUCE attachment types one base with a virtual destructor, so a single vector
// can own them all.
template <typename Type> struct ParameterAttachments::Holder final : Attachment
{
    template <typename Relay>
    Holder(juce::RangedAudioParameter& parameter, Relay& relay) : attachment(parameter, relay, nullptr)
    {
    }

    Type attachment;
};

// Whether a gesture is open on a parameter, as the parameter tells it. Only
// a slider's drag keeps one open across messages from the page.
class ParameterAttachments::OpenGesture final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit OpenGesture(juce::RangedAudioParameter& parameterToWatch) : parameter(parameterToWatch)
    {
        parameter.addListener(this);
    }

    ~OpenGesture() override { parameter.removeListener(this); }

    void end()
    {
        // The exchange clears the flag before the parameter calls back into
        // parameterGestureChanged, so a repeated end() does nothing and the host gets no unmatched
        // end.
        if (open.exchange(false))
            parameter.endChangeGesture();
    }

private:
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { open = starting; }

    juce::RangedAudioParameter& parameter;
    std::atomic<bool> open{false};
};

ParameterAttachments::ParameterAttachments(ParameterRelays& relays, juce::AudioProcessorValueTreeState& tree)
{
    for (auto& relay : relays.relays)
    {
        auto* parameter = tree.getParameter(relay.info->id);
        jassert(parameter != nullptr);

        if (relay.slider != nullptr)
        {
            attachments.push_back(
                std::make_unique<Holder<juce::WebSliderParameterAttachment>>(*parameter, *relay.slider));
            gestures.push_back(std::make_unique<OpenGesture>(*parameter));
        }
        else if (relay.toggle != nullptr)
            attachments.push_back(std::make_unique<Holder<juce::WebToggleButtonParameterAttachment>>(
                *parameter, *relay.toggle));
        else
            attachments.push_back(
                std::make_unique<Holder<juce::WebComboBoxParameterAttachment>>(*parameter, *relay.comboBox));
    }
}

ParameterAttachments::~ParameterAttachments()
{
    // Runs before the members are destroyed, while the watchers still exist.
    endOpenGestures();
}

void ParameterAttachments::endOpenGestures()
{
    for (auto& gesture : gestures)
        gesture->end();
}

} // namespace wrenlow::editor
