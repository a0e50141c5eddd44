// The editor on machines with fewer libraries than this one: run by CTest
// with the dlopen shim (DlopenShim.c) preloaded; skipped otherwise.
#include "EditorRig.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

namespace
{

using namespace wrenlow::test;

juce::String blockedLibraries()
{
    return juce::SystemStats::getEnvironmentVariable("WRENLOW_TEST_DLOPEN_BLOCK", {});
}

bool loads(const char* name)
{
    return dlopen(name, RTLD_LAZY | RTLD_NOLOAD) != nullptr || dlopen(name, RTLD_LAZY) != nullptr;
}

// Only the runtime packages: libwebkit2gtk-4.1.so.0 and friends, no plain names.
TEST(RuntimeLibrariesOnly, ThePageStillRenders)
{
    if (blockedLibraries() != "unversioned")
        GTEST_SKIP() << "run by CTest with the dlopen shim";
    ASSERT_FALSE(loads("libgtk-3.so")) << "the shim is not in place";
    ASSERT_FALSE(loads("libwebkit2gtk-4.1.so")) << "the shim is not in place";
    ASSERT_TRUE(loads("libwebkit2gtk-4.1.so.0")) << "WebKitGTK 4.1 is needed for this test";

    EditorRig rig;
    EXPECT_TRUE(rig.editor->isWebViewAvailable());
    rig.show();
    ASSERT_TRUE(rig.waitForPage()) << "the page did not load";
    EXPECT_TRUE(rig.waitFor("document.querySelector('.title').textContent === 'CALVENOR DIGITAL DELAY' && "
                            "document.getElementById('feedback-value').textContent === '30%' && "
                            "document.querySelectorAll('.led-segment').length === 14"));
}

// No WebKitGTK at all: the window says so, and the plug-in works.
TEST(WithoutWebKit, TheWindowSaysSoAndThePlugInWorks)
{
    if (blockedLibraries() != "webkit")
        GTEST_SKIP() << "run by CTest with the dlopen shim";
    ASSERT_FALSE(loads("libwebkit2gtk-4.1.so.0")) << "the shim is not in place";

    EditorRig rig;
    auto& editor = *rig.editor;
    EXPECT_FALSE(editor.isWebViewAvailable());
    EXPECT_EQ(editor.getWidth(), 700);
    EXPECT_EQ(editor.getHeight(), 196);
    rig.show();
    pumpMessagesFor(500ms);
    EXPECT_FALSE(rig.webView().isVisible());

    // The message is painted: light text on the black ground.
    const auto image = editor.createComponentSnapshot(editor.getLocalBounds(), false);
    int light = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            light += image.getPixelAt(x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT(light, 500) << "no message on the window";
    EXPECT_TRUE(juce::String(Editor::webViewMissingMessage).contains("libwebkit2gtk-4.1-0"));

    // Audio and saved state are untouched.
    auto& audio = rig.audio;
    audio.set("dry", 100.0f);
    Channels input(2, std::vector<float>(4800));
    for (size_t i = 0; i < input[0].size(); ++i)
        input[0][i] = input[1][i] = 0.5f * float(std::sin(0.05 * double(i)));
    const auto output = audio.run(input);
    float peak = 0.0f;
    for (const auto& channel : output)
        for (const auto sample : channel)
            peak = std::max(peak, std::abs(sample));
    EXPECT_GT(peak, 0.4f);

    audio.set("feedback", 61.0f);
    juce::MemoryBlock state;
    rig.processor().getStateInformation(state);
    audio.set("feedback", 5.0f);
    rig.processor().setStateInformation(state.getData(), int(state.getSize()));
    EXPECT_FLOAT_EQ(audio.get("feedback"), 61.0f);
}

} // namespace
