// wrenlow-render: runs the Wrenlow processor over audio files, offline.

#include "Batch.h"
#include "CommandLine.h"
#include "PresetLoading.h"
#include "ProgressBar.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
using namespace wrenlow::render;
namespace cli = wrenlow::cli;

constexpr const char* programName = "wrenlow-render";

std::string prefixed(const std::string& message)
{
    return cli::messageLine(programName, message);
}

// The renderer's own messages. When a preset fails, the preset manager's
// "[PresetManager] ..." lines come first, as the plug-in writes them, and the
// renderer's single line last, so the verdict is what sits above the prompt.
void printMessage(const std::string& message)
{
    cli::printMessage(programName, message);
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
    cli::Expected<RenderSummary> result = cli::Error{};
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
        return cli::exitFailed;
    }
    if (auto warning = clippingWarning(singleJob(options), result.value()))
        printMessage(*warning);
    return 0;
}

// The preset library reports on std::cerr as processors are made, and in a
// batch every file's processor would repeat the same lines, onto the bar's
// line. Only this thread makes processors, so while this lives what it writes
// there is caught, to be printed cleanly and each distinct line once.
class CaughtLog
{
public:
    CaughtLog() : previous(std::cerr.rdbuf(caught.rdbuf())) {}
    ~CaughtLog()
    {
        std::cerr.rdbuf(previous);
        std::cerr << caught.str().substr(consumed); // an unfinished line
    }

    CaughtLog(const CaughtLog&) = delete;
    CaughtLog& operator=(const CaughtLog&) = delete;

    // The whole lines caught since the last call that were not seen before.
    std::vector<std::string> newLines()
    {
        std::vector<std::string> lines;
        const auto text = caught.str();
        for (auto end = text.find('\n', consumed); end != std::string::npos; end = text.find('\n', consumed))
        {
            auto line = text.substr(consumed, end - consumed);
            consumed = end + 1;
            if (seen.insert(line).second)
                lines.push_back(std::move(line));
        }
        return lines;
    }

private:
    std::ostringstream caught;
    std::streambuf* previous;
    size_t consumed = 0;
    std::set<std::string> seen;
};

// Prints each file's failure or warning, and what the preset library says,
// above the batch's one bar.
class BatchPrinter final : public BatchListener
{
public:
    BatchPrinter(size_t files, CaughtLog& caughtLog) : numFiles(files), log(caughtLog)
    {
        showBarOnTerminal(bar);
    }

    void progress(double fraction, size_t filesDone) override
    {
        for (const auto& line : log.newLines())
            print(line);
        if (bar)
            bar->update(fraction, std::to_string(filesDone) + "/" + std::to_string(numFiles) + " files");
    }

    void failed(const RenderJob& job, const std::string& message) override
    {
        print(prefixed("'" + job.inputPath + "': " + message));
    }

    void rendered(const RenderJob& job, const RenderSummary& summary) override
    {
        if (auto warning = clippingWarning(job, summary))
            print(prefixed(*warning));
    }

private:
    void print(const std::string& line)
    {
        if (bar)
            bar->printAbove(line);
        else
            std::fprintf(stderr, "%s\n", line.c_str());
    }

    size_t numFiles;
    CaughtLog& log;
    std::optional<ProgressBar> bar;
};

int renderMany(const RenderOptions& options)
{
    const auto jobs = planBatch(options);
    if (!jobs.ok())
    {
        printMessage(jobs.error());
        return cli::exitBadArguments;
    }

    CaughtLog log;

    // A preset or setting that fails would fail every file alike: say it once.
    {
        const auto trial = makeProcessor(options, 2, 48000.0);
        for (const auto& line : log.newLines())
            std::fprintf(stderr, "%s\n", line.c_str());
        if (!trial.ok())
        {
            printMessage(trial.error());
            return cli::exitFailed;
        }
    }

    const auto threads =
        options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    size_t failures = 0;
    {
        BatchPrinter printer(jobs.value().size(), log);
        failures = renderBatch(options, jobs.value(), threads, printer);
    }
    if (failures > 0)
    {
        printMessage(std::to_string(failures) + " of " + std::to_string(jobs.value().size()) +
                     " files failed");
        return cli::exitFailed;
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    const auto parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok())
        return cli::refuseCommandLine(programName, parsed.error());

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
            return cli::exitFailed;
        }
        for (const auto& name : names.value())
            std::printf("%s\n", name.c_str());
        return 0;
    }

    for (const auto& warning : optionWarnings(options))
        printMessage("warning: " + warning);

    return options.isBatch() ? renderMany(options) : renderOne(options);
}
