// The host owns the parameters' control ports, and what they hold is what
// plays: after any restore, before the plug-in has ever run, and through
// saves. The one exception is a state from a build whose parameters were not
// ports yet: its host holds no values for them, so the state's are kept.

#include "StrictHost.h"

#include <gtest/gtest.h>

#include <optional>

namespace wrenlow::lv2test
{
namespace
{

constexpr std::uint32_t block = 512;
constexpr float tolerance = 1.0e-4f;

void runABlock(lv2host::PluginRunner& runner)
{
    run(runner, silence(block), block);
}

// A session whose saved port and plug-in state disagree (a hand edit, or a
// host that saved only the plug-in's state): with TIME's port at its default
// the state's 100 ms played while the host showed 500.
TEST(HostPorts, AfterARestoreTheHostShowsWhatPlays)
{
    Instance source{hostConfig(block)};
    ASSERT_NE(source.runner, nullptr) << source.error;
    setParameter(*source.runner, "time", 100.0f);
    runABlock(*source.runner);
    const auto state = source.runner->saveState(lv2host::PluginRunner::PortValues::without);
    ASSERT_NE(state, nullptr);

    struct Case
    {
        const char* what;
        std::optional<float> portBefore;
        bool ranBefore;
    };
    for (const auto& c : {Case{"a new instance, the port at its default", std::nullopt, false},
                          Case{"a new instance, the port moved", 250.0f, false},
                          Case{"a running instance, the port at its default", std::nullopt, true},
                          Case{"a running instance, the port moved", 250.0f, true}})
    {
        Instance i{hostConfig(block)};
        ASSERT_NE(i.runner, nullptr) << i.error;
        if (c.portBefore)
        {
            ASSERT_TRUE(i.runner->setControl("time", *c.portBefore));
        }
        if (c.ranBefore)
            runABlock(*i.runner);

        i.runner->restoreState(*state);
        runABlock(*i.runner);

        const auto shown = i.runner->controlValue("time").value_or(-1.0f);
        EXPECT_NEAR(savedParameters(*i.runner)["time"], shown, tolerance) << c.what;
        EXPECT_EQ(shown, c.portBefore.value_or(parameterDefaults.at("time"))) << c.what;
    }
}

TEST(HostPorts, AStateFromABuildWithoutParameterPortsKeepsItsValuesThroughSaves)
{
    // Such a build saved its parameters in its blob and nothing else.
    Instance earlier{hostConfig(block)};
    ASSERT_NE(earlier.runner, nullptr) << earlier.error;
    setParameter(*earlier.runner, "time", 100.0f);
    setParameter(*earlier.runner, "feedback", 60.0f);
    runABlock(*earlier.runner);
    const auto blob = savedBlob(*earlier.runner);
    ASSERT_FALSE(blob.empty());

    // Restored where the host's TIME port had moved before.
    Instance i{hostConfig(block)};
    ASSERT_NE(i.runner, nullptr) << i.error;
    ASSERT_TRUE(i.runner->setControl("time", 250.0f));
    runABlock(*i.runner);
    ASSERT_NO_FATAL_FAILURE(restoreOnlyTheBlob(i.host, *i.runner, blob));
    runABlock(*i.runner);
    auto inside = savedParameters(*i.runner);
    EXPECT_NEAR(inside["time"], 100.0f, tolerance);
    EXPECT_NEAR(inside["feedback"], 60.0f, tolerance);

    // Saved with the host's ports, which never got those values, and reopened.
    const auto project = i.runner->saveState();
    Instance reopened{hostConfig(block)};
    ASSERT_NE(reopened.runner, nullptr) << reopened.error;
    reopened.runner->restoreState(*project);
    runABlock(*reopened.runner);
    inside = savedParameters(*reopened.runner);
    EXPECT_NEAR(inside["time"], 100.0f, tolerance) << "the state's value was lost on reopening";
    EXPECT_NEAR(inside["feedback"], 60.0f, tolerance) << "the state's value was lost on reopening";

    // Once the host moves the port itself, the port holds it, through saves too.
    ASSERT_TRUE(reopened.runner->setControl("time", 300.0f));
    runABlock(*reopened.runner);
    const auto later = reopened.runner->saveState();
    Instance again{hostConfig(block)};
    ASSERT_NE(again.runner, nullptr) << again.error;
    again.runner->restoreState(*later);
    runABlock(*again.runner);
    inside = savedParameters(*again.runner);
    EXPECT_NEAR(inside["time"], 300.0f, tolerance);
    EXPECT_EQ(again.runner->controlValue("time").value_or(-1.0f), 300.0f);
    EXPECT_NEAR(inside["feedback"], 60.0f, tolerance);
}

// A host with its transport stopped may set a session's values and save
// before it ever runs the plug-in (qtractor so).
TEST(HostPorts, PortValuesSetBeforeTheFirstRunAreSaved)
{
    Instance i{hostConfig(block)};
    ASSERT_NE(i.runner, nullptr) << i.error;
    const std::map<std::string, float> session{
        {"time", 100.0f}, {"feedback", 50.0f}, {"wet", 100.0f}, {"dry", 0.0f}};
    for (const auto& [id, value] : session)
        ASSERT_TRUE(i.runner->setControl(id, value)) << id;

    const auto inside = savedParameters(*i.runner);
    for (const auto& [id, value] : session)
        EXPECT_NEAR(inside.at(id), value, tolerance) << id;
}

} // namespace
} // namespace wrenlow::lv2test
