/*
 * Draws a progress line by returning the cursor to the line start and printing over the old text.
 * A shownPercent of -1 means no line is on screen, so there is nothing to clear or redraw.
 */
#include "ProgressBar.h"

#include <algorithm>

namespace wrenlow::render
{

ProgressBar::ProgressBar(std::FILE* terminal, int barWidth) : out(terminal), width(std::max(1, barWidth)) {}

ProgressBar::~ProgressBar()
{
    if (shownPercent >= 0)
    {
        clearLine();
        std::fflush(out);
    }
}

void ProgressBar::update(double fraction, const std::string& note)
{
    const auto clamped = std::clamp(fraction, 0.0, 1.0);
    const auto percent = static_cast<int>(clamped * 100.0);
    // Whole percents are compared, so 0.421 and 0.429 with the same note both give 42 and draw
    // once.
    if (percent == shownPercent && note == shownNote)
        return;
    shownFraction = clamped;
    shownPercent = percent;
    shownNote = note;
    draw();
}

void ProgressBar::printAbove(const std::string& line)
{
    if (shownPercent >= 0)
        clearLine();
    std::fprintf(out, "%s\n", line.c_str());
    if (shownPercent >= 0)
        draw();
    std::fflush(out);
}

void ProgressBar::clearLine()
{
    std::fputs("\r\033[K", out);
}

void ProgressBar::draw()
{
    // At width 40 a fraction of 0.5 gives 20 '#', and resize pads with 20 '-'.
    const auto filled = static_cast<int>(shownFraction * width);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(static_cast<size_t>(width), '-');
    std::fprintf(out, "\rrendering [%s] %3d%%", bar.c_str(), shownPercent);
    if (!shownNote.empty())
        std::fprintf(out, "  %s", shownNote.c_str());
    std::fflush(out);
}

} // namespace wrenlow::render
