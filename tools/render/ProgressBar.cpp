#include "ProgressBar.h"

#include <algorithm>
#include <string>

namespace wrenlow::render
{

ProgressBar::ProgressBar(std::FILE* terminal, int barWidth) : out(terminal), width(std::max(1, barWidth)) {}

ProgressBar::~ProgressBar()
{
    if (shownPercent >= 0)
    {
        std::fputs("\r\033[K", out);
        std::fflush(out);
    }
}

void ProgressBar::update(double fraction)
{
    const auto clamped = std::clamp(fraction, 0.0, 1.0);
    const auto percent = static_cast<int>(clamped * 100.0);
    if (percent == shownPercent)
        return;
    shownPercent = percent;

    const auto filled = static_cast<int>(clamped * width);
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(static_cast<size_t>(width), '-');
    std::fprintf(out, "\rrendering [%s] %3d%%", bar.c_str(), percent);
    std::fflush(out);
}

} // namespace wrenlow::render
