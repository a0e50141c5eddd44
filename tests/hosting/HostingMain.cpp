#include "HostedPlugin.h"
#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

// Loading plug-ins needs JUCE's message manager, and the tests run on its
// thread. Listing the tests (CTest's discovery at build time) needs neither.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    // The loaded plug-ins write their factory presets under HOME.
    const wrenlow::test::TemporaryHome home;

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        hosting::releaseFormatManager();
    }
    return result;
}
