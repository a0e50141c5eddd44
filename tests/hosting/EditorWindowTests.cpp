// The hosted VST3 and LV2 open an editor that shows the page. On Linux the web
// view runs in a helper that JUCE's launcher starts from a temporary file by
// loading the plug-in library, so this is where a broken launcher shows: the
// window stays black. The helper must also go when the host closes the editor.

#include "HostedPlugin.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

namespace hosting
{
namespace
{

using namespace std::chrono_literals;
using wrenlow::test::pumpMessagesFor;
using wrenlow::test::pumpMessagesUntil;

constexpr int editorWidth = 700;
constexpr int editorHeight = 196;

juce::File artifactFolder()
{
    const auto folder = juce::File(juce::SystemStats::getEnvironmentVariable(
        "WRENLOW_TEST_ARTIFACTS", juce::File::getCurrentWorkingDirectory().getFullPathName()));
    folder.createDirectory();
    return folder;
}

// Processes whose parent is this program (the web view's helpers).
int childProcessCount()
{
    int count = 0;
    const auto self = juce::String(getpid());
    for (const auto& entry : juce::File("/proc").findChildFiles(juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile("stat").loadFileAsString();
        // pid (name) state ppid …: the name may hold spaces, so read after the last ')'.
        const auto fields = juce::StringArray::fromTokens(stat.fromLastOccurrenceOf(")", false, false), true);
        if (fields.size() > 1 && fields[1] == self)
            ++count;
    }
    return count;
}

// The web view is an X window of the helper's embedded in the editor's, so a
// component snapshot misses it: grab the screen instead.
juce::Image captureScreen(juce::Rectangle<int> area, const juce::File& file, juce::String& error)
{
    file.deleteFile();
    juce::String output;
    const auto geometry = juce::String(area.getWidth()) + "x" + juce::String(area.getHeight()) + "+" +
                          juce::String(area.getX()) + "+" + juce::String(area.getY());
    if (runProcess({"import", "-window", "root", "-crop", geometry, "+repage", file.getFullPathName()},
                   output, 20000) != 0 ||
        !file.existsAsFile())
    {
        error = "ImageMagick's import failed: " + output;
        return {};
    }
    return juce::ImageFileFormat::loadFrom(file);
}

// The page's paper, not the editor's black background or the white of the
// web view's empty document before the page has loaded.
bool showsPage(const juce::Image& image)
{
    if (!image.isValid())
        return false;
    int sampled = 0, black = 0, white = 0;
    for (int y = 0; y < image.getHeight(); y += 7)
        for (int x = 0; x < image.getWidth(); x += 7)
        {
            const auto pixel = image.getPixelAt(x, y);
            ++sampled;
            black += pixel.getBrightness() < 0.05f ? 1 : 0;
            white += pixel.getBrightness() > 0.95f && pixel.getSaturation() < 0.05f ? 1 : 0;
        }
    return black < sampled / 2 && white < sampled / 2;
}

class EditorWindow : public testing::TestWithParam<Format>
{
};

std::string formatParamName(const testing::TestParamInfo<Format>& info)
{
    return formatName(info.param);
}

TEST_P(EditorWindow, ShowsThePageAndTakesItsHelperAlongWhenClosed)
{
    const auto format = GetParam();
    auto plugin = load(format);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(plugin->hasEditor());

    const int childrenBefore = childProcessCount();
    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), editorWidth);
    EXPECT_EQ(editor->getHeight(), editorHeight);

    // Alone on a screen with no window manager, the window stays where it is put.
    const juce::Rectangle<int> area(40, 60, editorWidth, editorHeight);
    editor->setTopLeftPosition(area.getPosition());
    editor->setVisible(true);
    editor->addToDesktop(0);

    const auto shot =
        artifactFolder().getChildFile("editor-" + juce::String(formatName(format)).toLowerCase() + ".png");
    const auto opened = std::chrono::steady_clock::now();
    juce::String error;
    bool shown = false;
    while (!shown && error.isEmpty() && std::chrono::steady_clock::now() - opened < 20s)
    {
        pumpMessagesFor(500ms);
        shown = showsPage(captureScreen(area, shot, error));
    }
    const auto waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    ASSERT_TRUE(error.isEmpty()) << error;
    EXPECT_TRUE(shown) << "no page after " << waited
                       << " s, the window is black or blank: " << shot.getFullPathName();
    if (shown)
        std::cout << formatName(format) << " page shown after " << juce::String(waited, 1) << " s\n";

    // A host deletes the editor before the instance.
    editor.reset();
    pumpMessagesFor(200ms);
    EXPECT_TRUE(pumpMessagesUntil([&] { return childProcessCount() <= childrenBefore; }, 5s))
        << childProcessCount() - childrenBefore << " helper processes left";
    plugin->releaseResources();
}

INSTANTIATE_TEST_SUITE_P(Formats, EditorWindow, testing::Values(Format::vst3, Format::lv2), formatParamName);

} // namespace
} // namespace hosting
