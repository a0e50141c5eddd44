#pragma once

#include <cstdio>

namespace wrenlow::render
{

// A one-line bar redrawn in place, for a terminal. Redraws only when the
// shown percentage changes, and clears its line when destroyed so that any
// message printed afterwards starts on a clean line.
class ProgressBar
{
public:
    explicit ProgressBar(std::FILE* terminal, int width = 40);
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(double fraction);

private:
    std::FILE* out;
    int width;
    int shownPercent = -1;
};

} // namespace wrenlow::render
