#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <utility>

namespace wrenlow::editor
{

// The editor's web view, which also says when the process showing the page
// has ended on its own (Linux: the web view's helper crashed or was killed).
class PanelWebView final : public juce::WebBrowserComponent
{
public:
    PanelWebView(const Options& options, std::function<void()> whenProcessEnds)
        : WebBrowserComponent(options), onProcessEnded(std::move(whenProcessEnds))
    {
    }

    void webViewProcessEnded() override
    {
        if (onProcessEnded)
            onProcessEnded();
    }

private:
    std::function<void()> onProcessEnded;
};

} // namespace wrenlow::editor
