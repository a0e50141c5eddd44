#include "editor/WebResources.h"

#include <gtest/gtest.h>

namespace
{

juce::File pageFile(const char* relative)
{
    return juce::File(WRENLOW_UI_DIR).getChildFile(relative);
}

juce::File juceLibraryFile(const char* name)
{
    return juce::File(WRENLOW_JUCE_PAGE_LIBRARY_DIR).getChildFile(name);
}

std::vector<std::byte> bytesOf(const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE(file.loadFileAsData(block)) << file.getFullPathName();
    const auto* data = static_cast<const std::byte*>(block.getData());
    return {data, data + block.getSize()};
}

struct Served
{
    const char* path;
    juce::File source;
    const char* mimeType;
};

TEST(WebResources, EveryPathServesItsFileWithItsType)
{
    const std::vector<Served> table{
        {"/", pageFile("index.html"), "text/html"},
        {"/index.html", pageFile("index.html"), "text/html"},
        {"/js/juce/index.js", juceLibraryFile("index.js"), "application/javascript"},
        {"/js/i18n.js", pageFile("js/i18n.js"), "application/javascript"},
        {"/js/juce/check_native_interop.js", juceLibraryFile("check_native_interop.js"),
         "application/javascript"},
        {"/img/paper1.jpg", pageFile("img/paper1.jpg"), "image/jpeg"},
        {"/img/butterfly2_bw.png", pageFile("img/butterfly2_bw.png"), "image/png"},
        {"/modules/preset-manager.js", pageFile("modules/preset-manager.js"), "application/javascript"},
        {"/css/eb-garamond.css", pageFile("css/eb-garamond.css"), "text/css; charset=utf-8"},
        {"/fonts/EBGaramond-Regular.woff2", pageFile("fonts/EBGaramond-Regular.woff2"), "font/woff2"},
        {"/fonts/EBGaramond-Italic.woff2", pageFile("fonts/EBGaramond-Italic.woff2"), "font/woff2"},
        {"/fonts/EBGaramond-Bold.woff2", pageFile("fonts/EBGaramond-Bold.woff2"), "font/woff2"},
    };

    ASSERT_EQ(table.size(), wrenlow::webResources.size());
    for (const auto& entry : table)
    {
        SCOPED_TRACE(entry.path);
        const auto resource = wrenlow::provideWebResource(entry.path);
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->mimeType, entry.mimeType);
        EXPECT_EQ(resource->data, bytesOf(entry.source));
    }
}

TEST(WebResources, OnlyExactPathsAreServed)
{
    for (const char* path : {"", "index.html", "/INDEX.HTML", "/Index.html", "/index.html?x=1", "/?v=2",
                             "/index.html#top", "/img", "/img/", "/js/juce/", "/favicon.ico", "//index.html",
                             "/js/../index.html", "/index.html ", "/fonts/ebgaramond-regular.woff2"})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(wrenlow::provideWebResource(path).has_value());
    }
}

} // namespace
