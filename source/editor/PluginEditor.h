#pragma once

#include "editor/PagePushes.h"
#include "editor/ParameterRelays.h"
#include "editor/PresetDialogs.h"
#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace wrenlow::editor
{

using processor::CalvenorDigitalDelayAudioProcessor;

// The plug-in window: a fixed 700 × 196 panel filled by one web view that
// shows the compiled-in page. The page talks to the processor through the
// relays (parameters), the native functions, the level script and the
// "presetChanged" event.
//
// Member order matters: the relays contribute to the web view's options, the
// attachments need relay and web view, and members die in reverse order.
class CalvenorDigitalDelayAudioProcessorEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int width = 700;
    static constexpr int height = 196;
    static constexpr int timerIntervalMs = 33;

    // Shown instead of the panel where WebKitGTK cannot be loaded (Linux).
    static constexpr const char* webViewMissingMessage =
        "The Wrenlow panel cannot be shown: WebKitGTK is not installed.\n"
        "Install the package libwebkit2gtk-4.1-0 (Debian, Ubuntu) or webkit2gtk4.1 (Fedora),\n"
        "then open this window again. The plug-in itself works as usual.";

    explicit CalvenorDigitalDelayAudioProcessorEditor(CalvenorDigitalDelayAudioProcessor& owner);
    ~CalvenorDigitalDelayAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint(juce::Graphics& g) override;

    // Shown instead of the panel once the process that showed the page has
    // ended on its own; a new editor starts a new one.
    static constexpr const char* panelStoppedMessage =
        "The Wrenlow panel stopped. Close this window and open it again to bring it back.";

    bool isWebViewAvailable() const noexcept { return webViewAvailable; }
    bool hasPanelStopped() const noexcept { return panelStopped; }
    void resized() override;

    CalvenorDigitalDelayAudioProcessor& getProcessor() const noexcept { return processorRef; }
    DialogLauncher& getDialogs() noexcept { return dialogs; }

private:
    void timerCallback() override;
    juce::WebBrowserComponent::Options makeWebViewOptions();
    std::unique_ptr<juce::WebBrowserComponent> makeWebView();
    void stopPanel();

    CalvenorDigitalDelayAudioProcessor& processorRef;

    ParameterRelays relays;
    std::unique_ptr<juce::WebBrowserComponent> webView;
    ParameterAttachments attachments;
    // Last, so that it goes first: an open dialog ends while the web view is
    // still there. The page's functions only keep its address until then.
    PresetDialogs dialogs;

    MeterPushes meterPushes;
    int lastPresetChangeCount = 0;
    bool pageRequested = false;
    bool webViewAvailable = false;
    bool panelStopped = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CalvenorDigitalDelayAudioProcessorEditor)
};

// The plug-in's editor factory for the processor.
juce::AudioProcessorEditor* createEditor(CalvenorDigitalDelayAudioProcessor& processor);

} // namespace wrenlow::editor
