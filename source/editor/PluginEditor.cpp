#include "editor/PluginEditor.h"

#include "editor/NativeFunctions.h"
#include "editor/PagePushes.h"
#include "editor/PanelWebView.h"
#include "editor/StaleLaunchers.h"
#include "editor/WebResources.h"
#include "editor/WebViewLibraries.h"

namespace wrenlow::editor
{

CalvenorDigitalDelayAudioProcessorEditor::CalvenorDigitalDelayAudioProcessorEditor(
    CalvenorDigitalDelayAudioProcessor& owner)
    : AudioProcessorEditor(owner), processorRef(owner), webView(makeWebView()), attachments(relays, owner.apvts),
      dialogs(*this, owner.presetManager)
{
    // Without WebKitGTK the window says so instead of staying black; the
    // plug-in works as usual. The web view stays hidden, so nothing is ever
    // sent to it.
    webViewAvailable = keepWebViewLibrariesLoaded();
    if (webViewAvailable)
        addAndMakeVisible(*webView);
    else
        addChildComponent(*webView);

    // The page is laid out for exactly this size.
    setSize(width, height);
    setResizable(false, false);

    // Restores before this editor opened are not news to its page.
    lastPresetChangeCount = processorRef.presetChangeCounter.load();
    startTimer(timerIntervalMs);
}

CalvenorDigitalDelayAudioProcessorEditor::~CalvenorDigitalDelayAudioProcessorEditor()
{
    stopTimer();
}

std::unique_ptr<juce::WebBrowserComponent> CalvenorDigitalDelayAudioProcessorEditor::makeWebView()
{
    // Before the web view writes its launcher, those that crashed hosts left go.
    removeStaleWebViewLaunchers();
    // A page that loads again starts with a dark meter: it is sent the level
    // even if it has not changed.
    return std::make_unique<PanelWebView>(
        makeWebViewOptions(), [this] { stopPanel(); }, [this] { meterPushes.pageMayHaveMissedIt(); });
}

// The page's process has gone: nothing more is pushed to it, and the window
// says so instead of staying black.
void CalvenorDigitalDelayAudioProcessorEditor::stopPanel()
{
    panelStopped = true;
    stopTimer();
    // A drag the page had begun will never end from there.
    attachments.endOpenGestures();
    webView->setVisible(false);
    repaint();
}

juce::WebBrowserComponent::Options CalvenorDigitalDelayAudioProcessorEditor::makeWebViewOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // Runs before the web view exists, so the libraries it opens stay loaded.
    keepWebViewLibrariesLoaded();

    // The backend choice and its folder only matter on Windows.
    auto options =
        Options{}
            .withBackend(Options::Backend::webview2)
            .withWinWebView2Options(Options::WinWebView2{}.withUserDataFolder(
                juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Wrenlow_WebView")))
            .withNativeIntegrationEnabled()
            .withResourceProvider([](const juce::String& path) { return provideWebResource(path); });

    return withNativeFunctions(relays.addTo(options), processorRef, dialogs);
}

// The page is requested once, the first time the editor is on screen; later
// reloads after hiding are the web view's own.
void CalvenorDigitalDelayAudioProcessorEditor::parentHierarchyChanged()
{
    if (!isShowing() || webView == nullptr || !webViewAvailable || pageRequested)
        return;

    webView->goToURL(juce::WebBrowserComponent::getResourceProviderRoot());
    pageRequested = true;
}

void CalvenorDigitalDelayAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    if (webViewAvailable && !panelStopped)
        return;

    g.setColour(juce::Colours::white);
    g.setFont(juce::FontOptions(15.0f));
    g.drawFittedText(juce::String(panelStopped ? panelStoppedMessage : webViewMissingMessage),
                     getLocalBounds().reduced(24, 16), juce::Justification::centred, 6);
}

void CalvenorDigitalDelayAudioProcessorEditor::resized()
{
    webView->setBounds(getLocalBounds());
}

void CalvenorDigitalDelayAudioProcessorEditor::timerCallback()
{
    const float left = processorRef.meterL.load(std::memory_order_relaxed);
    const float right = processorRef.meterR.load(std::memory_order_relaxed);
    const int channels = processorRef.meterChannels.load(std::memory_order_relaxed);
    const bool showing = webView->isShowing();

    if (showing)
    {
        if (auto script = meterPushes.scriptFor(meterLevel(left, right, channels)); script.isNotEmpty())
            webView->evaluateJavascript(script);
    }
    else
    {
        meterPushes.pageMayHaveMissedIt();
    }

    if (takePresetChange(processorRef.presetChangeCounter.load(), lastPresetChangeCount, showing))
        webView->emitEventIfBrowserIsVisible("presetChanged", juce::var());
}

juce::AudioProcessorEditor* createEditor(CalvenorDigitalDelayAudioProcessor& processor)
{
    return new CalvenorDigitalDelayAudioProcessorEditor(processor);
}

} // namespace wrenlow::editor
