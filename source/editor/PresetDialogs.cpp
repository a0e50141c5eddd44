/*
 * Runs the save prompt and the preset file chooser asynchronously and answers the page through the
 * completion each call passed in. Both callbacks hold a weak reference and test it before they
 * touch the preset library, since the plug-in window can close while a dialog is open. The save
 * prompt owns itself once shown and is only watched through a safe pointer, whereas the file
 * chooser belongs to this object and goes with it.
 */
#include "editor/PresetDialogs.h"

namespace wrenlow::editor
{

namespace
{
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

PresetDialogs::PresetDialogs(juce::Component& windowToCover, presets::CalvenorPresetManager& library)
    : window(windowToCover), presets(library)
{
}

PresetDialogs::~PresetDialogs()
{
    // Its callback finds this object gone and answers nothing.
    if (saveDialog != nullptr && saveDialog->isCurrentlyModal(false))
        saveDialog->exitModalState(cancelResult);
}

void PresetDialogs::savePresetWithDialog(const juce::Array<juce::var>& texts, Completion done)
{
    // Passing false asks whether the prompt is modal at all, not whether it is the foremost modal
    // window, so a covered prompt still counts as open.
    if (saveDialog != nullptr && saveDialog->isCurrentlyModal(false))
    {
        saveDialog->toFront(true);
        // The second request fails at once with its own completion; the open prompt keeps the
        // first one's.
        done(makePresetResult(false, {}));
        return;
    }

    auto dialog = std::make_unique<juce::AlertWindow>(textOr(texts, 0, "Save Preset"),
                                                      textOr(texts, 1, "Enter a name for this preset:"),
                                                      juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor(presetNameField, {}, {});
    dialog->addButton(textOr(texts, 2, "Save"), saveResult, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton(textOr(texts, 3, "Cancel"), cancelResult, juce::KeyPress(juce::KeyPress::escapeKey));
    // Placed over the plug-in window once; the dialog keeps no pointer to the
    // window, which may close before it does.
    dialog->centreAroundComponent(&window, dialog->getWidth(), dialog->getHeight());

    saveDialog = dialog.get();
    auto onClose = [self = juce::WeakReference<PresetDialogs>(this),
                    field = juce::Component::SafePointer(dialog.get()), done](int result)
    {
        if (self == nullptr)
            return;

        juce::String name;
        if (result == saveResult && field != nullptr)
            name = field->getTextEditorContents(presetNameField).trim();

        auto& library = self->presets;
        // A blank name never reaches the library: "  Echo " is saved as "Echo", while "   " trims
        // to nothing and answers failure, just as cancelling does.
        const bool saved = name.isNotEmpty() && library.savePreset(name);
        done(makePresetResult(saved, saved ? library.getCurrentPresetName() : juce::String()));
    };

    // Ownership passes to JUCE here: the last argument has the window deleted when it is
    // dismissed, so nothing in this class may delete it.
    dialog.release()->enterModalState(true, juce::ModalCallbackFunction::create(std::move(onClose)), true);
}

void PresetDialogs::loadPresetFromFile(Completion done)
{
    // Replacing the chooser closes an earlier one; its call stays unanswered.
    presetFileChooser =
        std::make_unique<juce::FileChooser>("Load Preset", presets.getUserDirectory(), "*.json", true);

    constexpr auto openOneFile =
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    presetFileChooser->launchAsync(
        openOneFile,
        [self = juce::WeakReference<PresetDialogs>(this), done](const juce::FileChooser& chooser)
        {
            if (self == nullptr)
                return;

            const auto file = chooser.getResult();
            // A cancelled chooser yields an empty File.
            if (file == juce::File())
            {
                done(makePresetResult(false, {}));
                return;
            }

            // The file's name is passed on even after a failed load, as makePresetResult blanks it
            // then.
            const bool loaded = self->presets.loadPresetFile(file);
            done(makePresetResult(loaded, file.getFileNameWithoutExtension()));
        });
}

juce::var makePresetResult(bool success, const juce::String& name)
{
    auto result = std::make_unique<juce::DynamicObject>();
    result->setProperty("success", success);
    result->setProperty("name", success ? name : juce::String());
    // The var takes over the reference-counted object, which is freed with its last reference.
    return juce::var(result.release());
}

} // namespace wrenlow::editor
