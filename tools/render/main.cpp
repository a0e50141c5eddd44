// wrenlow-render: runs the Wrenlow processor over audio files, offline.

#include "Batch.h"
#include "PresetLoading.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <optional>
#include <thread>
#include <unistd.h>

namespace
{
using namespace wrenlow::render;

constexpr int exitRenderFailed = 1;
constexpr int exitBadArguments = 2;

std::string prefixed(const std::string& message)
{
    return "wrenlow-render: " + message;
}

// The renderer's own messages. When a preset fails, the preset manager's
// "[PresetManager] ..." lines come first, as the plug-in writes them, and the
// renderer's single line last, so the verdict is what sits above the prompt.
void printMessage(const std::string& message)
{
    std::fprintf(stderr, "%s\n", prefixed(message).c_str());
}

std::optional<std::string> clippingWarning(const RenderJob& job, const RenderSummary& summary)
{
    if (summary.clippedSamples == 0)
        return std::nullopt;
    return "warning: " + std::to_string(summary.clippedSamples) + " sample" +
           (summary.clippedSamples == 1 ? "" : "s") + " beyond full scale clipped in '" + job.outputPath +
           "' (" + std::string(encodingName(job.format.encoding)) +
           "-bit integer output; --bits 32f with WAV or AIFF keeps them)";
}

// The bar would only garble logs and pipes.
void showBarOnTerminal(std::optional<ProgressBar>& bar)
{
    if (isatty(STDERR_FILENO) != 0)
        bar.emplace(stderr);
}

int renderOne(const RenderOptions& options)
{
    Expected<RenderSummary> result = Error{};
    {
        std::optional<ProgressBar> bar;
        showBarOnTerminal(bar);
        result = render(options,
                        [&bar](double fraction)
                        {
                            if (bar)
                                bar->update(fraction);
                        });
    }
    if (!result.ok())
    {
        printMessage(result.error());
        return exitRenderFailed;
    }
    if (auto warning = clippingWarning(singleJob(options), result.value()))
        printMessage(*warning);
    return 0;
}

// Prints each file's failure or warning above the batch's one bar.
class BatchPrinter final : public BatchListener
{
public:
    explicit BatchPrinter(size_t files) : numFiles(files) { showBarOnTerminal(bar); }

    void progress(double fraction, size_t filesDone) override
    {
        if (bar)
            bar->update(fraction, std::to_string(filesDone) + "/" + std::to_string(numFiles) + " files");
    }

    void failed(const RenderJob& job, const std::string& message) override
    {
        print("'" + job.inputPath + "': " + message);
    }

    void rendered(const RenderJob& job, const RenderSummary& summary) override
    {
        if (auto warning = clippingWarning(job, summary))
            print(*warning);
    }

private:
    void print(const std::string& message)
    {
        if (bar)
            bar->printAbove(prefixed(message));
        else
            printMessage(message);
    }

    size_t numFiles;
    std::optional<ProgressBar> bar;
};

int renderMany(const RenderOptions& options)
{
    const auto jobs = planBatch(options);
    if (!jobs.ok())
    {
        printMessage(jobs.error());
        return exitBadArguments;
    }

    // A preset or setting that fails would fail every file alike: say it once.
    if (const auto trial = makeProcessor(options, 2, 48000.0); !trial.ok())
    {
        printMessage(trial.error());
        return exitRenderFailed;
    }

    const auto threads =
        options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    size_t failures = 0;
    {
        BatchPrinter printer(jobs.value().size());
        failures = renderBatch(options, jobs.value(), threads, printer);
    }
    if (failures > 0)
    {
        printMessage(std::to_string(failures) + " of " + std::to_string(jobs.value().size()) +
                     " files failed");
        return exitRenderFailed;
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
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
        std::fputs(versionText().c_str(), stdout);
        return 0;
    }

    // The processor's parameter tree expects JUCE's message machinery to
    // exist; this thread is its message thread.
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

    return options.isBatch() ? renderMany(options) : renderOne(options);
}
