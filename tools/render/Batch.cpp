/*
 * Plans a batch of renders and carries it out on several threads. planBatch() settles every output
 * path and format before anything is rendered, so a clash between files stops the batch before it
 * starts. renderBatch() then lets workers take jobs from a shared counter, while the calling
 * thread loops over a TaskQueue and runs what they post: making and destroying processors, and
 * telling the listener of results. Workers post their results before they report themselves
 * finished, and the loop relies on that order to miss none.
 */
#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace wrenlow::render
{

namespace
{
namespace fs = std::filesystem;

// The path with links and ".." resolved as far as it exists, so that two
// spellings of one file compare equal.
fs::path resolved(const fs::path& path)
{
    // The error_code overloads keep a file system failure from throwing; the path is then only
    // made absolute and tidied as text, without following links.
    std::error_code error;
    auto result = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal() : result;
}

// The input's file name, or nothing when the path names no file ("dir/", "..").
std::optional<fs::path> fileNameOf(std::string path)
{
    // "takes/a.wav/" becomes "takes/a.wav", which has a file name. The size test keeps a lone "/"
    // from shrinking to nothing.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const auto name = fs::path(path).filename();
    if (name.empty() || name == "." || name == ".." || name == "/")
        return std::nullopt;
    return name;
}

// Work handed to the thread that runs the batch, done there in the order given.
class TaskQueue
{
public:
    void post(std::function<void()> task)
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            tasks.push_back(std::move(task));
        }
        // Notified after the lock is released, so the woken thread does not at once block on it.
        wake.notify_one();
    }

    // Runs f on the batch's thread and waits for what it gives. The queue
    // owns the task, so that it outlives its own run there even when the
    // waiting thread returns at once.
    template <typename F> auto call(F f) -> decltype(f())
    {
        // Call this from workers only: on the batch's own thread get() would wait for a task that
        // thread has yet to run. An exception thrown by f reaches the caller through the future.
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result.get();
    }

    // A worker's last call on the queue, made after all its posts. It wakes the batch's thread so
    // that the end is noticed without waiting for the timeout.
    void workerFinished()
    {
        {
            const std::lock_guard<std::mutex> guard(lock);
            --workersRunning;
        }
        wake.notify_one();
    }

    // Takes no lock, so it has to be called before the workers start.
    void setWorkers(size_t count) { workersRunning = count; }

    // Waits a little for work, then hands over all there is. True once the
    // workers have all finished and nothing more can come.
    bool take(std::deque<std::function<void()>>& ready)
    {
        std::unique_lock<std::mutex> guard(lock);
        // The timeout lets the caller report progress while long renders post nothing. The
        // condition is tested before waiting, so a notification sent earlier is not lost.
        wake.wait_for(guard, std::chrono::milliseconds(100),
                      [this] { return !tasks.empty() || workersRunning == 0; });
        ready.swap(tasks);
        // Read under the same lock as the swap: at zero, every task ever posted has already been
        // handed over, in this call or an earlier one.
        return workersRunning == 0;
    }

private:
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    size_t workersRunning = 0;
};
} // namespace

cli::Expected<std::vector<RenderJob>> planBatch(const RenderOptions& options)
{
    std::error_code error;
    const fs::path folder = options.outputFolder;
    if (!fs::is_directory(folder, error))
        return cli::Error{"output folder '" + options.outputFolder + "' " +
                          (fs::exists(folder, error) ? "is not a folder" : "does not exist")};

    // Filled before any output is checked, so that an output is also compared with inputs that
    // come later in the list.
    std::map<fs::path, std::string> inputs; // resolved path -> as given
    for (const auto& input : options.batchInputs)
        inputs.emplace(resolved(input), input);

    std::vector<RenderJob> jobs;
    std::map<fs::path, std::string> outputs; // resolved output -> the input that makes it
    for (const auto& input : options.batchInputs)
    {
        const auto name = fileNameOf(input);
        if (!name)
            return cli::Error{"input '" + input + "' names no file"};

        const auto ownType = typeOfPath(input);
        const auto type = options.batchType.value_or(ownType.value_or(FileType::wav));
        const auto format = chooseFormat(type, options.encoding);
        if (!format.ok())
            return cli::Error{"'" + input + "' would be written as " + std::string(typeName(type)) + ": " +
                              format.error()};

        auto outputName = *name;
        // An input whose own type is unknown compares unequal to any type, so its extension is
        // replaced as well.
        if (ownType != type)
            outputName.replace_extension(std::string(standardExtension(type)));
        const auto outputPath = (folder / outputName).string();
        const auto output = resolved(outputPath);

        if (const auto same = inputs.find(output); same != inputs.end())
            return cli::Error{resolved(input) == output
                                  ? "the output of '" + input + "' would replace it; choose another folder"
                                  : "the output of '" + input + "' would replace the input '" + same->second +
                                        "'"};
        // With WAV asked for, a.aiff and a.flac would both become a.wav. emplace() leaves the
        // first entry in place, so it still names the input that claimed the path.
        if (const auto [taken, added] = outputs.emplace(output, input); !added)
            return cli::Error{"'" + taken->second + "' and '" + input + "' would both be written to '" +
                              outputPath + "'"};

        jobs.push_back({input, outputPath, format.value()});
    }
    return jobs;
}

size_t renderBatch(const RenderOptions& options, const std::vector<RenderJob>& jobs, int threads,
                   BatchListener& listener)
{
    if (jobs.empty())
        return 0;

    // Raised to 1 before the conversion, since a negative count would turn into a huge unsigned
    // one. 8 threads for 3 jobs give 3 workers.
    const auto numWorkers = std::clamp<size_t>(static_cast<size_t>(std::max(threads, 1)), 1, jobs.size());
    std::vector<std::atomic<double>> fractions(jobs.size());
    for (auto& fraction : fractions)
        fraction.store(0.0);
    std::atomic<size_t> nextJob{0};

    TaskQueue queue;
    queue.setWorkers(numWorkers);
    // Plain integers suffice: both counts are changed and read on the calling thread alone, inside
    // posted tasks and the loop below.
    size_t filesDone = 0;
    size_t failures = 0;

    // The worker blocks in call() until the task has run, so the tasks may hold its arguments by
    // reference.
    const ProcessorSource processors{
        [&](int numChannels, double sampleRate)
        { return queue.call([&] { return makeProcessor(options, numChannels, sampleRate); }); },
        [&](ProcessorPointer processor) { queue.call([&] { processor.reset(); }); }};

    const auto work = [&]
    {
        // The atomic increment gives each index to one worker. Each worker stops at its first
        // index past the end, so 3 jobs and 2 workers leave the counter at 5.
        for (auto index = nextJob++; index < jobs.size(); index = nextJob++)
        {
            auto& fraction = fractions[index];
            auto result =
                render(options, jobs[index], processors,
                       [&fraction](double done) { fraction.store(done, std::memory_order_relaxed); });
            // Set for failed jobs too, so that the batch's total still reaches 1.
            fraction.store(1.0);

            // The tasks run later, when this worker may be on another job, so index and the
            // summary or message are captured by value.
            if (result.ok())
                queue.post(
                    [&, index, summary = result.value()]
                    {
                        ++filesDone;
                        listener.rendered(jobs[index], summary);
                    });
            else
                queue.post(
                    [&, index, message = result.error()]
                    {
                        ++filesDone;
                        ++failures;
                        listener.failed(jobs[index], message);
                    });
        }
        queue.workerFinished();
    };

    std::vector<std::thread> workers;
    for (size_t i = 0; i < numWorkers; ++i)
        workers.emplace_back(work);

    std::deque<std::function<void()>> ready;
    for (auto finished = false; !finished;)
    {
        finished = queue.take(ready);
        for (auto& task : ready)
            task();
        // The next take() swaps this deque into the queue; tasks left in it would run a second
        // time.
        ready.clear();

        // Each job weighs the same whatever its length: four jobs at 1, 0.5, 0 and 0 give 0.375.
        double total = 0.0;
        for (const auto& fraction : fractions)
            total += fraction.load(std::memory_order_relaxed);
        listener.progress(total / static_cast<double>(jobs.size()), filesDone);
    }

    // A worker may still be inside its final notify, which uses the queue, so all must end before
    // the queue is destroyed.
    for (auto& worker : workers)
        worker.join();
    return failures;
}

} // namespace wrenlow::render
