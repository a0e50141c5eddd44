#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <utility>

namespace wrenlow::editor
{

// The editor's web view, which also says when the process showing the page
// has ended on its own (Linux: the web view's helper crashed or was killed)
// and when a page has finished loading.
class PanelWebView final : public juce::WebBrowserComponent
{
public:
    PanelWebView(const Options& options, std::function<void()> whenProcessEnds,
                 std::function<void()> whenPageLoaded)
        : WebBrowserComponent(options), onProcessEnded(std::move(whenProcessEnds)),
          onPageLoaded(std::move(whenPageLoaded))
    {
    }

    void webViewProcessEnded() override
    {
        if (onProcessEnded)
            onProcessEnded();
    }

    void pageFinishedLoading(const juce::String&) override
    {
        if (onPageLoaded)
            onPageLoaded();
    }

private:
    std::function<void()> onProcessEnded;
    std::function<void()> onPageLoaded;
};

} // namespace wrenlow::editor
