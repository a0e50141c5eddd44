#include "editor/WebResources.h"

#include <BinaryData.h>

namespace wrenlow
{

// clang-format off
constexpr std::array<WebResource, 12> webResources{{
    {"/",                                BinaryData::index_html,               BinaryData::index_htmlSize,               "text/html"},
    {"/index.html",                      BinaryData::index_html,               BinaryData::index_htmlSize,               "text/html"},
    {"/js/juce/index.js",                BinaryData::index_js,                 BinaryData::index_jsSize,                 "application/javascript"},
    {"/js/i18n.js",                      BinaryData::i18n_js,                  BinaryData::i18n_jsSize,                  "application/javascript"},
    {"/js/juce/check_native_interop.js", BinaryData::check_native_interop_js,  BinaryData::check_native_interop_jsSize,  "application/javascript"},
    {"/img/paper1.jpg",                  BinaryData::paper1_jpg,               BinaryData::paper1_jpgSize,               "image/jpeg"},
    {"/img/butterfly2_bw.png",           BinaryData::butterfly2_bw_png,        BinaryData::butterfly2_bw_pngSize,        "image/png"},
    {"/modules/preset-manager.js",       BinaryData::presetmanager_js,         BinaryData::presetmanager_jsSize,         "application/javascript"},
    {"/css/eb-garamond.css",             BinaryData::ebgaramond_css,           BinaryData::ebgaramond_cssSize,           "text/css; charset=utf-8"},
    {"/fonts/EBGaramond-Regular.woff2",  BinaryData::EBGaramondRegular_woff2,  BinaryData::EBGaramondRegular_woff2Size,  "font/woff2"},
    {"/fonts/EBGaramond-Italic.woff2",   BinaryData::EBGaramondItalic_woff2,   BinaryData::EBGaramondItalic_woff2Size,   "font/woff2"},
    {"/fonts/EBGaramond-Bold.woff2",     BinaryData::EBGaramondBold_woff2,     BinaryData::EBGaramondBold_woff2Size,     "font/woff2"},
}};
// clang-format on

std::optional<juce::WebBrowserComponent::Resource> provideWebResource(const juce::String& path)
{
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

} // namespace wrenlow
