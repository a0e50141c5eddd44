// wrenlow-render: runs the Wrenlow processor over an audio file, offline.

#include "PresetLoading.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace
{
constexpr int exitRenderFailed = 1;
constexpr int exitBadArguments = 2;

// The renderer's own messages. When a preset fails, the preset manager's
// "[PresetManager] ..." lines come first, as the plug-in writes them, and the
// renderer's single line last, so the verdict is what sits above the prompt.
void printMessage(const std::string& message)
{
    std::fprintf(stderr, "wrenlow-render: %s\n", message.c_str());
}

wrenlow::render::Expected<wrenlow::render::RenderSummary>
renderWithProgress(const wrenlow::render::RenderOptions& options)
{
    // The bar would only garble logs and pipes.
    std::optional<wrenlow::render::ProgressBar> bar;
    if (isatty(STDERR_FILENO) != 0)
        bar.emplace(stderr);

    return wrenlow::render::render(options,
                                   [&bar](double fraction)
                                   {
                                       if (bar)
                                           bar->update(fraction);
                                   });
}
} // namespace

int main(int argc, char* argv[])
{
    using namespace wrenlow::render;

    const auto parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok())
    {
        printMessage(parsed.error() + " (see --help)");
        return exitBadArguments;
    }

    const auto& options = parsed.value();
    if (options.action == Action::showHelp)
    {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.action == Action::showVersion)
    {
        std::printf("wrenlow-render %s\n", WRENLOW_VERSION);
        return 0;
    }

    // The processor's parameter tree expects JUCE's message machinery to exist.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    if (options.action == Action::listPresets)
    {
        const auto names = listPresetNames();
        if (!names.ok())
        {
            printMessage(names.error());
            return exitRenderFailed;
        }
        for (const auto& name : names.value())
            std::printf("%s\n", name.c_str());
        return 0;
    }

    for (const auto& warning : optionWarnings(options))
        printMessage("warning: " + warning);

    const auto result = renderWithProgress(options);
    if (!result.ok())
    {
        printMessage(result.error());
        return exitRenderFailed;
    }
    return 0;
}
