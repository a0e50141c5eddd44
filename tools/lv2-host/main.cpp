// wrenlow-lv2-bench: runs our LV2 build and the stereo delays Debian ships
// over the same signal, block by block, and prints CPU time per frame.
//
// Our bundle is looked up first in the build tree (WRENLOW_LV2_BUNDLE_DIR,
// fixed at compile time), then in LV2_PATH, or, without it, in the usual
// ~/.lv2, /usr/local/lib/lv2 and /usr/lib/lv2.

#include "CommandLine.h"
#include "Lv2Host.h"
#include "TestSignal.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define WRENLOW_HAVE_FTZ 1
#endif

#ifndef WRENLOW_LV2_BUNDLE_DIR
#define WRENLOW_LV2_BUNDLE_DIR ""
#endif
#ifndef WRENLOW_LV2_URI
#error "WRENLOW_LV2_URI is the plug-in's URI, given by the build"
#endif

namespace
{
namespace cli = wrenlow::cli;
namespace lv2host = wrenlow::lv2host;
using wrenlow::lv2host::StereoSignal;

constexpr const char* programName = "wrenlow-lv2-bench";
constexpr double sampleRate = 48000.0;
constexpr std::uint32_t blockLength = 512;
constexpr const char* ourUri = WRENLOW_LV2_URI;

struct Candidate
{
    const char* uri;
    bool isOurs;
    const char* label;                                   // after the plug-in's name
    std::vector<std::pair<const char*, float>> controls; // control port symbol, value
    const char* settings;                                // what the row's last column says
};

// Aimed at: 375 ms, 50 % feedback, echoes mixed under the full dry signal.
std::vector<Candidate> candidates()
{
    return {
        {ourUri,
         true,
         " (ours)",
         {{"time", 375.0f},
          {"feedback", 50.0f},
          {"spread", 50.0f},
          {"mod", 50.0f},
          {"wet", 30.0f},
          {"dry", 100.0f}},
         "time 375 ms, feedback 50 %, spread 50 %, mod 50 %, wet 30 %, dry 100 %"},
        // As the peers below are set: no modulation of the delay time.
        {ourUri,
         true,
         " (ours, no mod)",
         {{"time", 375.0f},
          {"feedback", 50.0f},
          {"spread", 50.0f},
          {"mod", 0.0f},
          {"wet", 30.0f},
          {"dry", 100.0f}},
         "time 375 ms, feedback 50 %, spread 50 %, mod 0 %, wet 30 %, dry 100 %"},
        // delay 0..1 is quadratic: about 6645 ms x value squared at 48 kHz, as
        // the first-echo column shows (0.2376 -> 375 ms with the LFO off).
        // feedback 0.5 is none and 1.0 is +110 %, so 0.7273 is +50 %.
        {"http://drobilla.net/plugins/mda/DubDelay",
         false,
         "",
         {{"delay", 0.2376f}, {"feedback", 0.7273f}, {"lfo_depth", 0.1f}},
         "delay 0.2376 (375 ms), feedback 0.7273 (+50 %), LFO depth 0.1, tone/mix/output at defaults"},
        {"http://calf.sourceforge.net/plugins/VintageDelay",
         false,
         "",
         {{"timing", 1.0f},
          {"ms", 375.0f},
          {"subdiv", 4.0f},
          {"time_l", 4.0f},
          {"time_r", 4.0f},
          {"feedback", 0.5f},
          {"amount", 0.3f},
          {"dry", 1.0f},
          {"mix_mode", 0.0f},
          {"medium", 0.0f}},
         "timing ms, 375 ms x 4/4 both sides, feedback 0.5, wet 0.3, dry 1, stereo, medium plain"},
        {"http://lsp-plug.in/plugins/lv2/art_delay_stereo",
         false,
         "",
         {{"on0", 1.0f},
          {"dadd0", 0.375f},
          {"fbe0", 1.0f},
          {"fbadd0", 0.375f},
          {"fbg0", 0.5f},
          {"wet", 0.3f},
          {"dry", 1.0f}},
         "tap 0 on: 0.375 s, feedback 0.5 every 0.375 s; wet 0.3, dry 1; other taps off"},
    };
}

std::string defaultLv2Path()
{
    std::string path;
    if (const char* env = std::getenv("LV2_PATH"); env != nullptr && *env != '\0')
        return env;
    if (const char* home = std::getenv("HOME"))
        path = std::string(home) + "/.lv2:";
    return path + "/usr/local/lib/lv2:/usr/lib/lv2";
}

std::string searchPath()
{
    // The build's LV2 folder comes first so that an older installed copy of
    // ours in ~/.lv2 does not shadow the one just built.
    std::string bundle = WRENLOW_LV2_BUNDLE_DIR;
    while (!bundle.empty() && bundle.back() == '/')
        bundle.pop_back();
    const auto slash = bundle.find_last_of('/');
    const auto folder = slash == std::string::npos ? std::string{} : bundle.substr(0, slash);
    return folder.empty() ? defaultLv2Path() : folder + ":" + defaultLv2Path();
}

// First echo after the opening click: the loudest sample between 20 ms and
// 980 ms after it (the dry click and the first burst are outside that window).
std::optional<double> firstEchoMs(const std::vector<float>& out)
{
    const auto click = static_cast<std::size_t>(wrenlow::lv2host::clickSeconds * sampleRate);
    const auto begin = click + static_cast<std::size_t>(0.02 * sampleRate);
    const auto end = std::min(out.size(), click + static_cast<std::size_t>(0.98 * sampleRate));
    if (begin >= end)
        return std::nullopt;

    const auto peak = std::max_element(out.begin() + static_cast<std::ptrdiff_t>(begin),
                                       out.begin() + static_cast<std::ptrdiff_t>(end),
                                       [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    if (!(std::fabs(*peak) > 1.0e-4f))
        return std::nullopt;
    return static_cast<double>(static_cast<std::size_t>(peak - out.begin()) - click) * 1000.0 / sampleRate;
}

struct Row
{
    std::string name;
    std::string status; // empty when it ran
    const char* settings = "";
    std::unique_ptr<lv2host::PluginRunner> runner;
    StereoSignal output;
    double bestSeconds = std::numeric_limits<double>::infinity();
    std::string echo = "-";
    bool isOurs = false;
};

void printTable(const std::vector<Row>& rows, const std::string& ourBundle, std::size_t numFrames,
                int repetitions, double seconds, bool ftz)
{
    // Ratios are to our first row, the one with every feature in use.
    const Row* ours = nullptr;
    for (const auto& r : rows)
        if (r.isOurs && r.status.empty() && ours == nullptr)
            ours = &r;

    std::printf(
        "Stereo delays as LV2 plug-ins: %.0f Hz, %u-frame blocks, %.1f s of noise bursts and decaying "
        "tones%s;\n"
        "CPU time of the thread over the run() calls, per stereo frame, best of %d. "
        "Aimed at: delay 375 ms, feedback 50 %%, wet under full dry.\n"
        "Every plug-in is set through its control ports, the rest at defaults.\n",
        sampleRate, blockLength, seconds, ftz ? ", FTZ/DAZ on" : "", repetitions);
    std::printf("Ours from %s\n\n", ourBundle.empty() ? "(not found)" : ourBundle.c_str());

    std::size_t nameWidth = 8;
    for (const auto& r : rows)
        nameWidth = std::max(nameWidth, r.name.size());

    const auto width = static_cast<int>(nameWidth);
    std::printf("%-*s  %9s  %7s  %13s  %s\n", width, "Plug-in", "ns/frame", "x ours", "1st echo L/R",
                "Settings");
    for (const auto& r : rows)
    {
        if (!r.status.empty())
        {
            std::printf("%-*s  %s\n", width, r.name.c_str(), r.status.c_str());
            continue;
        }
        const auto nsPerFrame = r.bestSeconds * 1.0e9 / static_cast<double>(numFrames);
        char ratio[32] = "-";
        if (ours != nullptr && ours->bestSeconds > 0.0)
            std::snprintf(ratio, sizeof(ratio), "%.2f", r.bestSeconds / ours->bestSeconds);
        std::printf("%-*s  %9.2f  %7s  %13s  %s\n", width, r.name.c_str(), nsPerFrame, ratio, r.echo.c_str(),
                    r.settings);
    }

    // Each of our rows against each peer: below 1.00, ours costs less.
    std::printf("\n");
    for (const auto& r : rows)
    {
        if (!r.isOurs || !r.status.empty())
            continue;
        std::printf("%s costs", r.name.c_str());
        const char* separator = " ";
        for (const auto& peer : rows)
            if (!peer.isOurs && peer.status.empty() && peer.bestSeconds > 0.0)
            {
                std::printf("%s%.2f x %s", separator, r.bestSeconds / peer.bestSeconds, peer.name.c_str());
                separator = ", ";
            }
        std::printf("\n");
    }
}

// Context switches of every thread of this process so far: each is a wake-up
// (or a preemption) of one of them.
long long contextSwitches()
{
    long long total = 0;
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (const dirent* task = readdir(tasks))
        {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream status{std::string("/proc/self/task/") + task->d_name + "/status"};
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                    line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    total += std::atoll(line.substr(line.find(':') + 1).c_str());
        }
        closedir(tasks);
    }
    return total;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1.0e-6;
}

/*  One plug-in, no window, in a console host that runs it in real time on
    silence, one block per period as an audio device would: the wake-ups per
    second and the share of a core of the whole process, the host's own
    period included (the same for every plug-in). Printed as one line,
    "wake-ups CPU%", for the parent to gather.
*/
int measureIdle(const std::string& uri, const std::string& lv2Path, int seconds)
{
    lv2host::Lv2Host host{lv2host::HostConfig{sampleRate, blockLength, 256 * 1024}, lv2Path};
    const auto* plugin = host.findPlugin(uri);
    if (plugin == nullptr)
        return cli::exitFailed;
    auto created = lv2host::PluginRunner::create(host, plugin);
    if (!created.ok())
        return cli::exitFailed;
    auto runner = std::move(created).value();

    std::vector<float> zeros(blockLength, 0.0f), sink(blockLength, 0.0f);
    const auto period = static_cast<long>(1.0e9 * blockLength / sampleRate);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const auto runFor = [&](double duration)
    {
        for (long b = 0; b < static_cast<long>(duration * sampleRate / blockLength); ++b)
        {
            runner->runBlock(zeros.data(), zeros.data(), sink.data(), sink.data());
            next.tv_nsec += period;
            if (next.tv_nsec >= 1000000000L)
            {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
    };

    runFor(2.0); // settling: the plug-in's threads start
    const auto switchesBefore = contextSwitches();
    const auto cpuBefore = cpuSeconds();
    runFor(seconds);
    const auto wakeUps = static_cast<double>(contextSwitches() - switchesBefore) / seconds;
    const auto cpu = (cpuSeconds() - cpuBefore) * 100.0 / seconds;
    std::printf("%.0f %.2f\n", wakeUps, cpu);
    return 0;
}

// Runs measureIdle in a process of its own for each plug-in, so that no
// plug-in's threads count for another's.
void printIdleTable(const char* self, const std::string& lv2Path, int seconds)
{
    std::printf("\nNo window open: each plug-in alone in a console host that runs it on silence in real "
                "time (%u-frame periods at %.0f Hz), %d s after 2 s of settling;\n"
                "wake-ups per second and CPU of the whole process, the host's own %.0f periods a second "
                "included.\n\n",
                blockLength, sampleRate, seconds, sampleRate / blockLength);
    std::printf("%-42s  %9s  %8s\n", "Plug-in", "wake-ups/s", "CPU %");
    std::vector<std::string> seen;
    for (const auto& candidate : candidates())
    {
        if (std::find(seen.begin(), seen.end(), candidate.uri) != seen.end())
            continue;
        seen.emplace_back(candidate.uri);

        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const auto secondsText = std::to_string(seconds);
        std::vector<std::string> args{self,        "--idle-one", candidate.uri, "--seconds",
                                      secondsText, "--lv2-path", lv2Path};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t child = -1;
        const auto spawned = posix_spawn(&child, self, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        std::string output;
        char buffer[256];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
            output.append(buffer, static_cast<std::size_t>(n));
        close(pipeFds[0]);
        int status = 0;
        if (spawned == 0)
            waitpid(child, &status, 0);

        const auto name =
            std::string(candidate.uri).substr(std::string(candidate.uri).find_last_of("/:") + 1) +
            (candidate.isOurs ? " (ours)" : "");
        double wakeUps = 0.0, cpu = 0.0;
        if (spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            std::sscanf(output.c_str(), "%lf %lf", &wakeUps, &cpu) == 2)
            std::printf("%-42s  %9.0f  %8.2f\n", name.c_str(), wakeUps, cpu);
        else
            std::printf("%-42s  %s\n", name.c_str(), "not installed or did not run");
    }
}

struct Options
{
    int seconds = 15;
    int repetitions = 5;
    std::string lv2Path = searchPath();
    std::string idleOne; // the plug-in whose idle cost one child process measures
    bool showHelp = false;
};

cli::Expected<void> setCount(int& count, std::string_view option, std::string_view value)
{
    const auto number = cli::parseWholeNumber(option, value, 1, 3600);
    if (!number.ok())
        return cli::Error{number.error()};
    count = static_cast<int>(number.value());
    return {};
}

// The usage in main() says what each option does, so the rows carry no help.
const cli::Option<Options> optionTable[]{
    {"--seconds", "", "N", "",
     [](Options& o, std::string_view value) { return setCount(o.seconds, "--seconds", value); }},
    {"--repetitions", "", "N", "",
     [](Options& o, std::string_view value) { return setCount(o.repetitions, "--repetitions", value); }},
    // Another build of ours first, to compare with.
    {"--lv2-path", "", "PATH", "", cli::setText<&Options::lv2Path>},
    {"--idle-one", "", "URI", "", cli::setText<&Options::idleOne>},
    {"--help", "-h", "", "", cli::setFlag<&Options::showHelp>},
};

cli::Expected<Options> parseArguments(const std::vector<std::string>& args)
{
    Options options;
    const auto files = cli::parseCommandLine(args, optionTable, options);
    if (!files.ok())
        return cli::Error{files.error()};
    if (!options.showHelp && !files.value().empty())
        return cli::Error{"takes no files, got '" + files.value().front() + "'"};
    return options;
}
} // namespace

int main(int argc, char** argv)
{
    const auto parsed = parseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok())
        return cli::refuseCommandLine(programName, parsed.error());
    const auto& [seconds, repetitions, lv2Path, idleOne, showHelp] = parsed.value();
    if (!idleOne.empty())
        return measureIdle(idleOne, lv2Path, seconds);
    if (showHelp)
    {
        std::printf("usage: %s [--seconds N] [--repetitions N] [--lv2-path PATH]\n"
                    "Our bundle is looked up in %s first, then in LV2_PATH\n"
                    "(--lv2-path replaces both: folders holding bundles, colon-separated).\n",
                    argv[0], WRENLOW_LV2_BUNDLE_DIR);
        return 0;
    }

    bool ftz = false;
#ifdef WRENLOW_HAVE_FTZ
    // As a DAW's audio thread would: denormal tails cost nobody extra.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    ftz = true;
#endif

    const auto numBlocks = static_cast<std::size_t>(std::ceil(seconds * sampleRate / blockLength));
    const auto numFrames = numBlocks * blockLength;
    const auto input = wrenlow::lv2host::makeTestSignal(sampleRate, numFrames);

    lv2host::Lv2Host host{lv2host::HostConfig{sampleRate, blockLength, 256 * 1024}, lv2Path};

    std::vector<Row> rows;
    std::string ourBundle;
    for (const auto& candidate : candidates())
    {
        Row row;
        row.isOurs = candidate.isOurs;
        row.settings = candidate.settings;
        row.name = candidate.uri;

        const auto* plugin = host.findPlugin(candidate.uri);
        if (plugin == nullptr)
        {
            row.status = "not installed";
            rows.push_back(std::move(row));
            continue;
        }

        auto created = lv2host::PluginRunner::create(host, plugin);
        if (!created.ok())
        {
            row.status = created.error();
            rows.push_back(std::move(row));
            continue;
        }
        row.runner = std::move(created).value();
        row.name = row.runner->name() + candidate.label;
        if (candidate.isOurs)
        {
            char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)), nullptr);
            ourBundle = path != nullptr ? path : "";
            lilv_free(path);
        }

        for (const auto& [symbol, value] : candidate.controls)
            if (!row.runner->setControl(symbol, value))
                cli::printMessage(programName, row.name + " has no control '" + symbol + "'");

        // Half a second of silence, untimed: settings arrive and settle.
        std::vector<float> zeros(blockLength, 0.0f), sink(blockLength, 0.0f);
        for (int b = 0; b < static_cast<int>(0.5 * sampleRate / blockLength); ++b)
            row.runner->runBlock(zeros.data(), zeros.data(), sink.data(), sink.data());

        row.output.left.assign(numFrames, 0.0f);
        row.output.right.assign(numFrames, 0.0f);
        rows.push_back(std::move(row));
    }

    // Round-robin, so that clock changes and other load spread over everyone.
    for (int rep = 0; rep < repetitions; ++rep)
    {
        for (auto& row : rows)
        {
            if (row.runner == nullptr)
                continue;
            row.bestSeconds = std::min(row.bestSeconds, row.runner->runTimed(input, row.output));
            if (rep == 0)
            {
                const auto l = firstEchoMs(row.output.left);
                const auto r = firstEchoMs(row.output.right);
                char text[48];
                std::snprintf(text, sizeof(text), "%s/%s", l ? std::to_string(std::lround(*l)).c_str() : "-",
                              r ? std::to_string(std::lround(*r)).c_str() : "-");
                row.echo = std::string(text) + " ms";
            }
        }
    }

    printTable(rows, ourBundle, numFrames, repetitions, static_cast<double>(numFrames) / sampleRate, ftz);

    const auto oursRan =
        std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.isOurs && r.status.empty(); });
    if (!oursRan)
        cli::printMessage(programName, "our plug-in did not run (is the LV2 bundle built?)");
    else
        printIdleTable("/proc/self/exe", lv2Path, 10);
    return oursRan ? 0 : cli::exitFailed;
}
