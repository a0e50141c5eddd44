#pragma once

#include <cstdio>
#include <string>

namespace wrenlow::render
{

// A one-line bar redrawn in place, for a terminal. Redraws only when what it
// shows changes, and clears its line when destroyed so that any message
// printed afterwards starts on a clean line.
class ProgressBar
{
public:
    explicit ProgressBar(std::FILE* terminal, int width = 40);
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // The fraction done, and a few words shown after the percentage.
    void update(double fraction, const std::string& note = {});

    // Prints a whole line (a message) where the bar is, then draws the bar
    // again below it, so that the two never share a line.
    void printAbove(const std::string& line);

private:
    void clearLine();
    void draw();

    std::FILE* out;
    int width;
    double shownFraction = 0.0;
    int shownPercent = -1; // nothing drawn yet
    std::string shownNote;
};

} // namespace wrenlow::render
