#include "processor/PluginProcessor.h"
#include "support/TemporaryHome.h"
#include "support/WebViewHelper.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    if (wrenlow::test::isWebViewHelper(argc, argv))
        wrenlow::test::runWebViewHelper(argc, argv);

    // Every processor writes its factory presets under HOME: keep them out of
    // the real home folder.
    const wrenlow::test::TemporaryHome home;

    // The parameter tree and the plug-in machinery expect JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;

    // Install the factory presets once, up front, so that no test (nor a
    // program a test starts with this HOME) sees the one-time installation
    // unless it asks for a home of its own.
    wrenlow::processor::CalvenorDigitalDelayAudioProcessor{};

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
