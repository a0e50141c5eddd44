#pragma once

#include "editor/WebResourceCount.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <optional>
#include <string_view>

namespace wrenlow::editor
{

// One file of the page as the web view asks for it.
struct WebResource
{
    std::string_view path; // request path, with its leading slash
    const char* const& data;
    const int& size;
    std::string_view mimeType;
};

// Every request path the page may use, in the order they are matched.
extern const std::array<WebResource, numWebResources> webResources;

// The web view's resource provider: the compiled-in bytes for an exact,
// case-sensitive request path, nothing for anything else. Keeps no state and
// never touches the disk.
std::optional<juce::WebBrowserComponent::Resource> provideWebResource(const juce::String& path);

} // namespace wrenlow::editor
