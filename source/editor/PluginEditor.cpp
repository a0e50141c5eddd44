#include "editor/PluginEditor.h"

#include "editor/NativeFunctions.h"
#include "editor/PagePushes.h"
#include "editor/StaleLaunchers.h"
#include "editor/WebResources.h"
#include "editor/WebViewLibraries.h"
#include "processor/PluginProcessor.h"

namespace
{

using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;

template <typename Attachment, typename Relay>
std::unique_ptr<Attachment> attach(juce::AudioProcessorValueTreeState& parameters, const char* id,
                                   Relay& relay)
{
    auto* parameter = parameters.getParameter(id);
    jassert(parameter != nullptr);
    return std::make_unique<Attachment>(*parameter, relay, nullptr);
}

// Argument i as text, or the fallback when it is missing or empty.
juce::String textOr(const juce::Array<juce::var>& args, int index, const char* fallback)
{
    const auto text = index < args.size() ? args[index].toString() : juce::String();
    return text.isNotEmpty() ? text : juce::String(fallback);
}

constexpr const char* presetNameField = "presetName";
constexpr int saveResult = 1;
constexpr int cancelResult = 0;

} // namespace

CalvenorDigitalDelayAudioProcessorEditor::CalvenorDigitalDelayAudioProcessorEditor(
    CalvenorDigitalDelayAudioProcessor& owner)
    : AudioProcessorEditor(owner), processorRef(owner),
      timeRelay(std::make_unique<juce::WebSliderRelay>(wrenlow::ParamID::time)),
      feedbackRelay(std::make_unique<juce::WebSliderRelay>(wrenlow::ParamID::feedback)),
      spreadRelay(std::make_unique<juce::WebSliderRelay>(wrenlow::ParamID::spread)),
      modRelay(std::make_unique<juce::WebSliderRelay>(wrenlow::ParamID::mod)),
      wetRelay(std::make_unique<juce::WebSliderRelay>(wrenlow::ParamID::wet)),
      dryRelay(std::make_unique<juce::WebSliderRelay>(wrenlow::ParamID::dry)),
      syncRelay(std::make_unique<juce::WebToggleButtonRelay>(wrenlow::ParamID::sync)),
      divisionRelay(std::make_unique<juce::WebComboBoxRelay>(wrenlow::ParamID::division)),
      webView(makeWebView())
{
    using namespace wrenlow;
    auto& parameters = processorRef.apvts;

    // Each attachment pushes its parameter now, before any page exists; the
    // page gets its first values when its relay states ask for them.
    timeAttachment = attach<juce::WebSliderParameterAttachment>(parameters, ParamID::time, *timeRelay);
    feedbackAttachment =
        attach<juce::WebSliderParameterAttachment>(parameters, ParamID::feedback, *feedbackRelay);
    spreadAttachment = attach<juce::WebSliderParameterAttachment>(parameters, ParamID::spread, *spreadRelay);
    modAttachment = attach<juce::WebSliderParameterAttachment>(parameters, ParamID::mod, *modRelay);
    wetAttachment = attach<juce::WebSliderParameterAttachment>(parameters, ParamID::wet, *wetRelay);
    dryAttachment = attach<juce::WebSliderParameterAttachment>(parameters, ParamID::dry, *dryRelay);
    syncAttachment = attach<juce::WebToggleButtonParameterAttachment>(parameters, ParamID::sync, *syncRelay);
    divisionAttachment =
        attach<juce::WebComboBoxParameterAttachment>(parameters, ParamID::division, *divisionRelay);

    // Without WebKitGTK the window says so instead of staying black; the
    // plug-in works as usual. The web view stays hidden, so nothing is ever
    // sent to it.
    webViewAvailable = wrenlow::keepWebViewLibrariesLoaded();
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

    // Its callback finds this editor gone and answers nothing.
    if (saveDialog != nullptr && saveDialog->isCurrentlyModal(false))
        saveDialog->exitModalState(cancelResult);
}

std::unique_ptr<juce::WebBrowserComponent> CalvenorDigitalDelayAudioProcessorEditor::makeWebView()
{
    // Before the web view writes its launcher, those that crashed hosts left go.
    wrenlow::removeStaleWebViewLaunchers();
    return std::make_unique<juce::WebBrowserComponent>(makeWebViewOptions());
}

juce::WebBrowserComponent::Options CalvenorDigitalDelayAudioProcessorEditor::makeWebViewOptions()
{
    using Options = juce::WebBrowserComponent::Options;

    // Runs before the web view exists, so the libraries it opens stay loaded.
    wrenlow::keepWebViewLibrariesLoaded();

    // The backend choice and its folder only matter on Windows.
    auto options =
        Options{}
            .withBackend(Options::Backend::webview2)
            .withWinWebView2Options(Options::WinWebView2{}.withUserDataFolder(
                juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("Wrenlow_WebView")))
            .withNativeIntegrationEnabled()
            .withResourceProvider([](const juce::String& path) { return wrenlow::provideWebResource(path); });

    options = options.withOptionsFrom(*timeRelay)
                  .withOptionsFrom(*feedbackRelay)
                  .withOptionsFrom(*spreadRelay)
                  .withOptionsFrom(*modRelay)
                  .withOptionsFrom(*wetRelay)
                  .withOptionsFrom(*dryRelay)
                  .withOptionsFrom(*syncRelay)
                  .withOptionsFrom(*divisionRelay);

    return wrenlow::withNativeFunctions(options, *this);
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
    if (webViewAvailable)
        return;

    g.setColour(juce::Colours::white);
    g.setFont(juce::FontOptions(15.0f));
    g.drawFittedText(juce::String(webViewMissingMessage), getLocalBounds().reduced(24, 16),
                     juce::Justification::centred, 6);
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
        webView->evaluateJavascript(wrenlow::meterScript(wrenlow::meterLevel(left, right, channels)));

    if (wrenlow::takePresetChange(processorRef.presetChangeCounter.load(), lastPresetChangeCount, showing))
        webView->emitEventIfBrowserIsVisible("presetChanged", juce::var());
}

void CalvenorDigitalDelayAudioProcessorEditor::savePresetWithDialog(const juce::Array<juce::var>& texts,
                                                                    Completion done)
{
    if (saveDialog != nullptr && saveDialog->isCurrentlyModal(false))
    {
        saveDialog->toFront(true);
        done(wrenlow::makePresetResult(false, {}));
        return;
    }

    auto dialog = std::make_unique<juce::AlertWindow>(textOr(texts, 0, "Save Preset"),
                                                      textOr(texts, 1, "Enter a name for this preset:"),
                                                      juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor(presetNameField, {}, {});
    dialog->addButton(textOr(texts, 2, "Save"), saveResult, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton(textOr(texts, 3, "Cancel"), cancelResult, juce::KeyPress(juce::KeyPress::escapeKey));
    // Placed over the plug-in window once; the dialog keeps no pointer to the
    // editor, which may close before it does.
    dialog->centreAroundComponent(this, dialog->getWidth(), dialog->getHeight());

    saveDialog = dialog.get();
    auto onClose = [editor = SafePointer(this), field = SafePointer(dialog.get()), done](int result)
    {
        if (editor == nullptr)
            return;

        juce::String name;
        if (result == saveResult && field != nullptr)
            name = field->getTextEditorContents(presetNameField).trim();

        auto& presets = editor->processorRef.presetManager;
        const bool saved = name.isNotEmpty() && presets.savePreset(name);
        done(wrenlow::makePresetResult(saved, saved ? presets.getCurrentPresetName() : juce::String()));
    };

    dialog.release()->enterModalState(true, juce::ModalCallbackFunction::create(std::move(onClose)), true);
}

void CalvenorDigitalDelayAudioProcessorEditor::loadPresetFromFile(Completion done)
{
    // Replacing the chooser closes an earlier one; its call stays unanswered.
    presetFileChooser = std::make_unique<juce::FileChooser>(
        "Load Preset", processorRef.presetManager.getUserDirectory(), "*.json", true);

    constexpr auto openOneFile =
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    presetFileChooser->launchAsync(
        openOneFile,
        [editor = SafePointer(this), done](const juce::FileChooser& chooser)
        {
            if (editor == nullptr)
                return;

            const auto file = chooser.getResult();
            if (file == juce::File())
            {
                done(wrenlow::makePresetResult(false, {}));
                return;
            }

            const bool loaded = editor->processorRef.presetManager.loadPresetFile(file);
            done(wrenlow::makePresetResult(loaded, file.getFileNameWithoutExtension()));
        });
}
