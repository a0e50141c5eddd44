/*
 * Checks the editor's built-in resource table against the resource list and the source files on
 * disk, whose locations the build passes in as macros. One test looks up each listed path and
 * compares bytes and type, another walks the table itself for the charset, and the last asks for
 * near misses that must find nothing. No window or web view is opened.
 */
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
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and this
    // function must return one.
    EXPECT_TRUE(file.loadFileAsData(block)) << file.getFullPathName();
    const auto* data = static_cast<const std::byte*>(block.getData());
    return {data, data + block.getSize()};
}

} // namespace

// Every entry of the page's resource list (the file the build compiles the
// table from) is served with the listed file's bytes and type.
TEST(WebResources, EveryListedPathServesItsFileWithItsType)
{
    const auto list = juce::JSON::parse(juce::File(WRENLOW_RESOURCE_LIST));
    const auto* entries = list["resources"].getArray();
    ASSERT_NE(entries, nullptr);
    // Equal counts, together with the lookups below, show that the table holds nothing beyond the
    // list, as long as the listed paths are distinct.
    ASSERT_EQ(static_cast<size_t>(entries->size()), wrenlow::editor::webResources.size());

    for (const auto& entry : *entries)
    {
        const auto requestPath = entry["path"].toString();
        const auto file = entry["file"].toString();
        SCOPED_TRACE(requestPath);
        // A "juce/" prefix selects JUCE's page library and is dropped: "juce/index.js" is read as
        // "index.js" there. Other names are relative to the UI folder.
        const auto source = file.startsWith("juce/")
                                ? juceLibraryFile(file.fromFirstOccurrenceOf("/", false, false).toRawUTF8())
                                : pageFile(file.toRawUTF8());
        const auto resource = wrenlow::editor::provideWebResource(requestPath);
        ASSERT_TRUE(resource.has_value());
        EXPECT_EQ(resource->mimeType, entry["type"].toString());
        EXPECT_EQ(resource->data, bytesOf(source));
    }
}

// Text says it is UTF-8: without a charset WebKitGTK decodes the HTML as
// Windows-1252, whatever its meta tag says.
TEST(WebResources, TextIsServedAsUtf8)
{
    int texts = 0;
    for (const auto& resource : wrenlow::editor::webResources)
    {
        const juce::String type(resource.mimeType.data(), resource.mimeType.size());
        SCOPED_TRACE(type);
        // Matched by prefix, so a type with parameters after it still counts as text.
        if (!type.startsWith("text/") && !type.startsWith("application/javascript"))
            continue;
        ++texts;
        EXPECT_TRUE(type.endsWith("; charset=utf-8"));
    }
    // Without this count the loop would also pass if it had skipped every entry. A text resource
    // added to the table changes the number.
    EXPECT_EQ(texts, 7) << "the page, its two scripts, JUCE's two and the style sheet, under two paths for the page";
}

namespace
{

TEST(WebResources, OnlyExactPathsAreServed)
{
    // The lookup does no normalising: case, query, fragment, doubled slash, dot segments and a
    // trailing space each make a different path.
    for (const char* path : {"", "index.html", "/INDEX.HTML", "/Index.html", "/index.html?x=1", "/?v=2",
                             "/index.html#top", "/img", "/img/", "/js/juce/", "/favicon.ico", "//index.html",
                             "/js/../index.html", "/index.html ", "/fonts/ebgaramond-regular.woff2"})
    {
        SCOPED_TRACE(path);
        EXPECT_FALSE(wrenlow::editor::provideWebResource(path).has_value());
    }
}

} // namespace
