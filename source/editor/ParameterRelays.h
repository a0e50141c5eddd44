#pragma once

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>
#include <memory>
#include <vector>

namespace wrenlow::editor
{

// One web relay for each parameter of the table the page shows, named by its
// ID: a slider for a continuous parameter, a toggle, or a combo box.
class ParameterRelays
{
public:
    ParameterRelays();
    ~ParameterRelays();

    juce::WebBrowserComponent::Options addTo(juce::WebBrowserComponent::Options options) const;

private:
    friend class ParameterAttachments;

    struct Relay
    {
        const parameters::ParameterInfo* info;
        std::unique_ptr<juce::WebSliderRelay> slider;
        std::unique_ptr<juce::WebToggleButtonRelay> toggle;
        std::unique_ptr<juce::WebComboBoxRelay> comboBox;
    };

    std::vector<Relay> relays;

    JUCE_DECLARE_NON_COPYABLE(ParameterRelays)
};

// Ties each relay to its parameter in both directions. Each attachment pushes
// its parameter at once; the page gets its first values when it asks its
// relays' states. Must die before the relays and the web view.
class ParameterAttachments
{
public:
    ParameterAttachments(ParameterRelays& relays, juce::AudioProcessorValueTreeState& tree);
    // Ends any drag the page left open (endOpenGestures).
    ~ParameterAttachments();

    // Ends the drags the page began and never ended (its process gone, the
    // window closing mid-drag): a host ignores its own automation of a
    // parameter while a gesture on it is open.
    void endOpenGestures();

private:
    struct Attachment
    {
        virtual ~Attachment() = default;
    };
    template <typename Type> struct Holder;
    class OpenGesture;

    std::vector<std::unique_ptr<Attachment>> attachments;
    std::vector<std::unique_ptr<OpenGesture>> gestures;

    JUCE_DECLARE_NON_COPYABLE(ParameterAttachments)
};

} // namespace wrenlow::editor
