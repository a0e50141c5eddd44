/*
 * Pins down the parameters as a host sees them: order, identifiers, defaults, ranges and text,
 * plus the note-length table. The tests that need a processor each build their own ProcessorRig,
 * so no setting carries over. They change values in plain units through the rig, or in the host's
 * 0..1 units through the parameter objects, and read the result back.
 */
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

using namespace wrenlow;
using namespace wrenlow::engine;
using namespace wrenlow::parameters;
using wrenlow::test::ProcessorRig;

namespace
{
struct Expected
{
    const char* id;
    const char* name;
    float defaultPlain;
    const char* defaultText;
    const char* unit;
};

// Row order is part of the check: row i is compared with the host's parameter i, so a new
// parameter needs its row at the same position and a new count in the size assertion below.
constexpr Expected expectedParameters[] = {
    {"time", "Time", 500.0f, "500.0", "ms"},   {"sync", "Sync", 0.0f, "Off", ""},
    {"division", "Division", 1.0f, "1/8", ""}, {"feedback", "Feedback", 30.0f, "30.0", "%"},
    {"spread", "Spread", 0.0f, "0.0", "%"},    {"mod", "Mod", 0.0f, "0.0", "%"},
    {"wet", "Wet", 30.0f, "30.0", "%"},        {"dry", "Dry", 100.0f, "100.0", "%"},
    {"bypass", "Bypass", 0.0f, "Off", ""},
};
} // namespace

TEST(Parameters, HostSeesNineParametersInOrderWithDefaults)
{
    ProcessorRig rig;
    const auto& params = rig.processor.getParameters();
    // A fatal assertion, because the loop indexes the table by the host's count and a larger one
    // would read past the nine rows.
    ASSERT_EQ(params.size(), 9);

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(p->getParameterID(), expected.id);
        EXPECT_EQ(p->getVersionHint(), 1);
        EXPECT_EQ(p->getName(64), expected.name);
        EXPECT_EQ(p->getLabel(), expected.unit);
        EXPECT_FLOAT_EQ(rig.get(expected.id), expected.defaultPlain);
        EXPECT_FLOAT_EQ(p->convertFrom0to1(p->getDefaultValue()), expected.defaultPlain);
        EXPECT_EQ(p->getCurrentValueAsText(), expected.defaultText);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
    EXPECT_EQ(rig.processor.getBypassParameter(), params[8]);
}

TEST(Parameters, RangesClampAndSnap)
{
    ProcessorRig rig;
    // Time and feedback stop at their limits and values snap to steps of 0.1: 375.04 becomes 375.0
    // and 375.06 becomes 375.1. Division values are whole indices.
    const struct
    {
        const char* id;
        float requested;
        float expected;
    } cases[] = {
        {"time", 0.0f, 1.0f},      {"time", 5000.0f, 2000.0f}, {"time", 375.04f, 375.0f},
        {"time", 375.06f, 375.1f}, {"feedback", -5.0f, 0.0f},  {"feedback", 250.0f, 100.0f},
        {"wet", 33.33f, 33.3f},    {"division", 11.0f, 11.0f}, {"division", 3.0f, 3.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.requested));
        rig.set(c.id, c.requested);
        EXPECT_NEAR(rig.get(c.id), c.expected, 1.0e-4f);
    }
}

TEST(Parameters, NormalisedValuesAreLinearInPlainValues)
{
    ProcessorRig rig;
    auto* time = rig.processor.apvts.getParameter("time");
    // The range starts at 1, not 0, so 1000.5 maps to (1000.5 - 1) / (2000 - 1) = 0.5.
    EXPECT_NEAR(time->convertTo0to1(1000.5f), 999.5f / 1999.0f, 1.0e-6f);
    auto* feedback = rig.processor.apvts.getParameter("feedback");
    EXPECT_NEAR(feedback->convertTo0to1(25.0f), 0.25f, 1.0e-6f);

    auto* division = rig.processor.apvts.getParameter("division");
    // Twelve choices span 0..1 in steps of 1/11, so 1.0 selects index 11 and 0.0 index 0.
    division->setValueNotifyingHost(1.0f);
    EXPECT_EQ(division->getCurrentValueAsText(), "1/16(5)");
    division->setValueNotifyingHost(0.0f);
    EXPECT_EQ(division->getCurrentValueAsText(), "1/4");
    EXPECT_NEAR(division->convertTo0to1(4.0f), 4.0f / 11.0f, 1.0e-6f);
}

TEST(Parameters, TextRoundTripsThroughTheHostConversions)
{
    ProcessorRig rig;
    auto* feedback = rig.processor.apvts.getParameter("feedback");
    EXPECT_EQ(feedback->getText(feedback->convertTo0to1(30.0f), 64), "30.0");
    // getValueForText answers in 0..1 units, here 0.625, so the result is converted back to a
    // plain value.
    EXPECT_NEAR(feedback->convertFrom0to1(feedback->getValueForText("62.5")), 62.5f, 1.0e-4f);

    auto* division = rig.processor.apvts.getParameter("division");
    for (int i = 0; i < numDivisions; ++i)
        EXPECT_NEAR(division->getValueForText(divisionNames[(size_t)i]), (float)i / 11.0f, 1.0e-6f)
            << divisionNames[(size_t)i];

    auto* sync = rig.processor.apvts.getParameter("sync");
    EXPECT_EQ(sync->getText(1.0f, 64), "On");
    EXPECT_EQ(sync->getText(0.0f, 64), "Off");
}

TEST(Parameters, DivisionTableMatchesNoteLengths)
{
    // Factors count quarter notes: a dotted eighth is 0.5 * 1.5 = 0.75, a quarter triplet 2/3 and
    // a quarter quintuplet 4/5.
    const std::pair<const char*, double> lengths[] = {
        {"1/4", 1.0},         {"1/8", 0.5},     {"1/16", 0.25},      {"1/4D", 1.5},
        {"1/8D", 0.75},       {"1/16D", 0.375}, {"1/4T", 2.0 / 3.0}, {"1/8T", 1.0 / 3.0},
        {"1/16T", 1.0 / 6.0}, {"1/4(5)", 0.8},  {"1/8(5)", 0.4},     {"1/16(5)", 0.2},
    };
    for (size_t i = 0; i < std::size(lengths); ++i)
    {
        EXPECT_STREQ(divisionNames[i], lengths[i].first);
        EXPECT_NEAR(subdivisionFactors[i], lengths[i].second, 1.0e-7);
    }
    EXPECT_EQ(divisionIndexFromValue(-3.0f), 0);
    // The fraction is dropped, not rounded: 4.9 gives 4. Values outside the table are held to its
    // ends, 0 and 11.
    EXPECT_EQ(divisionIndexFromValue(4.9f), 4);
    EXPECT_EQ(divisionIndexFromValue(40.0f), 11);
}
