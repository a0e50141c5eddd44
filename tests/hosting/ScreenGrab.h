#pragma once

// Screen grabs of windows on the X display the tests run on. The web view is
// an X window of the helper's embedded in the editor's, so a component
// snapshot misses it: these grab the screen instead.

#include "HostedPlugin.h"

namespace hosting
{

inline juce::File artifactFolder()
{
    const auto folder = juce::File(juce::SystemStats::getEnvironmentVariable(
        "WRENLOW_TEST_ARTIFACTS", juce::File::getCurrentWorkingDirectory().getFullPathName()));
    folder.createDirectory();
    return folder;
}

// The area of the screen, also left in the file.
inline juce::Image captureScreen(juce::Rectangle<int> area, const juce::File& file, juce::String& error)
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
inline bool showsPage(const juce::Image& image)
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

} // namespace hosting
