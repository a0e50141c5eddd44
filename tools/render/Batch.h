#pragma once

#include "Expected.h"
#include "RenderOptions.h"
#include "Renderer.h"

#include <string>
#include <vector>

namespace wrenlow::render
{

// The jobs of a batch (IN... -o DIR), one per input in the order given, or
// why the command line cannot be carried out: the folder is not one, two
// inputs would make the same output, an output would replace an input, or
// --bits asks for what an output's type cannot store. Inputs are not opened
// here: one that cannot be read fails on its own when its turn comes.
//
// Each output is DIR/NAME, NAME being the input's name with the output
// type's extension. The type is --format's, else the type the input's
// extension names when it is one that is written, else WAV. The input's
// extension is kept when it names the output's type (take.AIF stays
// take.AIF), so an output can be told from its input only by its folder.
cli::Expected<std::vector<RenderJob>> planBatch(const RenderOptions& options);

// What a batch reports as it goes, always on the thread that called
// renderBatch(), so that printing needs no lock.
class BatchListener
{
public:
    virtual ~BatchListener() = default;

    // The fraction of the whole batch done, 0..1, and the files finished.
    virtual void progress(double fraction, size_t filesDone) = 0;
    virtual void failed(const RenderJob& job, const std::string& message) = 0;
    virtual void rendered(const RenderJob& job, const RenderSummary& summary) = 0;
};

// Renders the jobs on up to `threads` threads at once. The processors are
// made and destroyed on the calling thread, which must be JUCE's message
// thread and waits here until every job has finished. Gives the number of
// jobs that failed.
size_t renderBatch(const RenderOptions& options, const std::vector<RenderJob>& jobs, int threads,
                   BatchListener& listener);

} // namespace wrenlow::render
