/*
 * Answers the web view's requests from the compiled-in table, copying the bytes of the first row
 * whose path equals the request.
 */
#include "editor/WebResources.h"

#include <BinaryData.h>

namespace wrenlow::editor
{

// The rows come from the page's resource list.
constexpr std::array<WebResource, numWebResources> webResources{{
#include "editor/WebResourceRows.inc"
}};

std::optional<juce::WebBrowserComponent::Resource> provideWebResource(const juce::String& path)
{
    // The view borrows the text of the path, so it is valid only during this call; its length
    // excludes the terminating null.
    const auto requested = std::string_view(path.toRawUTF8(), path.getNumBytesAsUTF8());

    for (const auto& resource : webResources)
    {
        if (resource.path != requested)
            continue;

        const auto* bytes = reinterpret_cast<const std::byte*>(resource.data);
        return juce::WebBrowserComponent::Resource{
            std::vector<std::byte>(bytes, bytes + resource.size),
            juce::String(resource.mimeType.data(), resource.mimeType.size())};
    }

    return std::nullopt;
}

} // namespace wrenlow::editor
