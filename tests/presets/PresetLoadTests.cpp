/*
 * Checks how a preset reaches the processor's parameters through three entries: applyPresetJson
 * with parsed JSON, loadPresetByName with the library folders, and loadPresetFile with a path from
 * anywhere. Three outcomes are kept apart: a refusal that changes nothing, an object without a
 * parameters object, which is accepted but sets nothing, and a full load, which sets eight
 * parameters and leaves bypass alone. Where host events are watched, the HostEventLog is created
 * after the setup, because the setup's own parameter changes would otherwise be counted.
 */
#include "PresetTestSupport.h"

#include <functional>

using namespace wrenlow::test;

namespace
{
// Plain values far from every default, so a reset to defaults shows.
void moveEverythingOffDefault(const FreshInstance& instance)
{
    // Bypass is left out, since presets do not carry it; the tests that care about it set it
    // themselves.
    instance.setPlain("time", 1234.5f);
    instance.setPlain("sync", 1.0f);
    instance.setPlain("division", 9.0f);
    instance.setPlain("feedback", 88.0f);
    instance.setPlain("spread", 66.0f);
    instance.setPlain("mod", 44.0f);
    instance.setPlain("wet", 77.0f);
    instance.setPlain("dry", 11.0f);
}

// Normalised values by parameter ID. It walks the processor's own parameters and not the eight
// preset IDs, so comparing two of these maps also catches a change to a parameter that a preset
// should not reach. Parameters without an ID are skipped.
std::map<std::string, float> currentValues(const FreshInstance& instance)
{
    std::map<std::string, float> values;
    for (auto* parameter : instance.processor->getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            values[withId->paramID.toStdString()] = parameter->getValue();
    return values;
}

float defaultOf(const FreshInstance& instance, const char* id)
{
    return instance.parameter(id).getDefaultValue();
}

// JSON::parse gives a void var for text it cannot read, so "{broken" reaches applyPresetJson as
// "no object" and not as an error.
juce::var parsed(const char* text)
{
    return juce::JSON::parse(juce::String::fromUTF8(text));
}
} // namespace

//==============================================================================
TEST(ApplyPresetJson, AnythingButAnObjectIsRefusedAndChangesNothing)
{
    const FreshInstance instance;
    moveEverythingOffDefault(instance);
    const auto before = currentValues(instance);
    HostEventLog events(*instance.processor);

    for (const auto* text : {"", "1", "\"text\"", "true", "null", "{broken"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(instance.presets().applyPresetJson(parsed(text)));
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(currentValues(instance), before);
}

// The return value tells whether the JSON was an object, not whether a parameter was set. Keys are
// case-sensitive, so "Parameters" is as good as absent, and a "feedback" outside the parameters
// object is ignored. Applying JSON leaves the current name alone as well.
TEST(ApplyPresetJson, AnObjectWithoutAParametersObjectIsAcceptedAndChangesNothing)
{
    const FreshInstance instance;
    moveEverythingOffDefault(instance);
    const auto before = currentValues(instance);
    HostEventLog events(*instance.processor);

    for (const auto* text :
         {R"({})", R"({"parameters": 0.5})", R"({"parameters": "x"})", R"({"parameters": null})",
          R"({"Parameters": {"feedback": 0.5}})", R"({"feedback": 0.5})"})
    {
        SCOPED_TRACE(text);
        EXPECT_TRUE(instance.presets().applyPresetJson(parsed(text)));
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(currentValues(instance), before);
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Default");
}

// JUCE's var calls an array an object too, so arrays need cases of their own.
TEST(ApplyPresetJson, ArraysAreNotObjectsAtEitherLevel)
{
    const FreshInstance instance;
    moveEverythingOffDefault(instance);
    const auto before = currentValues(instance);
    HostEventLog events(*instance.processor);

    for (const auto* text : {"[]", "[1, 2]", R"([{"parameters": {"feedback": 0.5}}])"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(instance.presets().applyPresetJson(parsed(text)));
    }
    // One level further in, an array has the effect of a missing parameters object: the outer
    // object is still accepted, but nothing is set.
    for (const auto* text : {R"({"parameters": []})", R"({"parameters": [0.5, 0.5]})"})
    {
        SCOPED_TRACE(text);
        EXPECT_TRUE(instance.presets().applyPresetJson(parsed(text)));
    }
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(currentValues(instance), before);
}

// Once there is a parameters object, a parameter it leaves out goes to its default and does not
// keep its value. The table is in plain units, so the 0.5 given for feedback reads as 50.
TEST(ApplyPresetJson, OnlyFeedbackGivenSetsItAndPutsEveryOtherParameterBackToDefault)
{
    const FreshInstance instance;
    moveEverythingOffDefault(instance);
    auto* tree = &instance.processor->apvts;

    ASSERT_TRUE(instance.presets().applyPresetJson(parsed(R"({"parameters": {"feedback": 0.5}})")));

    const struct
    {
        const char* id;
        float plain;
    } expected[] = {{"time", 500.0f}, {"sync", 0.0f}, {"division", 1.0f}, {"feedback", 50.0f},
                    {"spread", 0.0f}, {"mod", 0.0f},  {"wet", 30.0f},     {"dry", 100.0f}};
    for (const auto& e : expected)
        EXPECT_FLOAT_EQ(tree->getRawParameterValue(e.id)->load(), e.plain) << e.id;
}

TEST(ApplyPresetJson, NumbersAndBoolsAreClampedAndEverythingElseMeansDefault)
{
    // The large numbers sit where a narrow integer would go wrong. 4294967296 is 2^32, which cut
    // to 32 bits would be 0 and not the expected 1. 9223372036854775808 is 2^63, one more than a
    // signed 64-bit integer holds; wrapped to a negative number it would clamp to 0. The exponent
    // in 1e3000000000 does not fit 32 bits itself. A string is not converted, even if it holds a
    // number, so "0.5" in quotes means the default.
    const struct
    {
        const char* wet; // the JSON text given for "wet"
        // Normalised values run from 0 to 1, so a negative number is free to stand for the
        // default.
        float expected;  // normalised; negative: the default
    } cases[] = {
        {"0.25", 0.25f},       {"1.7", 1.0f},      {"-3", 0.0f},     {"1", 1.0f},
        {"0", 0.0f},           {"true", 1.0f},     {"false", 0.0f},  {"4294967296", 1.0f},
        {"-4294967296", 0.0f}, {"\"0.5\"", -1.0f}, {"[0.5]", -1.0f}, {"{\"v\": 0.5}", -1.0f},
        {"null", -1.0f},
        // Integers too long for 64 bits are read as the numbers they are.
        {"9223372036854775808", 1.0f}, {"-9223372036854775809", 0.0f}, {"85000002384185791016", 1.0f},
        {"1e400", 1.0f}, {"-1e400", 0.0f}, {"1e3000000000", 1.0f}, {"1e-3000000000", 0.0f},
    };

    const FreshInstance instance;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.wet);
        moveEverythingOffDefault(instance);
        HostEventLog events(*instance.processor);

        const auto text = juce::String(R"({"parameters": {"wet": )") + c.wet + "}}";
        ASSERT_TRUE(instance.presets().applyPresetJson(juce::JSON::parse(text)));

        const auto expected = c.expected < 0.0f ? defaultOf(instance, "wet") : c.expected;
        EXPECT_EQ(events.shape(), eightGestures());
        EXPECT_FLOAT_EQ(events.valuesSet()["wet"], expected);
        EXPECT_FLOAT_EQ(instance.value("wet"), expected);
        for (const auto* id : presetParameterIds)
        {
            // The id is a plain const char*; wrapping it in std::string compares the text and not
            // the two addresses.
            if (std::string(id) != "wet")
            {
                EXPECT_FLOAT_EQ(events.valuesSet()[id], defaultOf(instance, id)) << id;
            }
        }
    }
}

// Bypass starts at 1 and the preset asks for 0, so a load that honoured the entry would show in
// the value, and a ninth gesture would show in the shape.
TEST(ApplyPresetJson, BypassIsNeverTouchedEvenWhenThePresetNamesIt)
{
    const FreshInstance instance;
    instance.setPlain("bypass", 1.0f);
    HostEventLog events(*instance.processor);

    ASSERT_TRUE(
        instance.presets().applyPresetJson(parsed(R"({"parameters": {"bypass": 0, "feedback": 0.2}})")));

    EXPECT_EQ(instance.value("bypass"), 1.0f);
    EXPECT_EQ(events.shape(), eightGestures());
    EXPECT_FLOAT_EQ(instance.value("feedback"), 0.2f);
}

//==============================================================================
TEST(PresetLoading, EveryWayOfLoadingSetsAllEightInTheirOwnGesturesEvenWhenNothingChanges)
{
    const FreshInstance instance;
    const auto outside = instance.home.path().getChildFile("Elsewhere").getChildFile("Outside.json");
    writeText(outside, R"({"parameters": {"time": 0.5, "wet": 0.5}})");
    writeText(userFolder(instance.home).getChildFile("Mine.json"), R"({"parameters": {"mod": 0.75}})");

    // The last loader has an empty parameters object, which still sets all eight, to their
    // defaults. Each loader runs twice: in the second round the values are already in place, and
    // the host must see the same eight gestures again.
    const struct
    {
        const char* what;
        std::function<bool(CalvenorPresetManager&)> load;
    } loaders[] = {
        {"factory by name", [](CalvenorPresetManager& p) { return p.loadPresetByName("Dub Throw"); }},
        {"user by name", [](CalvenorPresetManager& p) { return p.loadPresetByName("Mine"); }},
        {"file", [outside](CalvenorPresetManager& p) { return p.loadPresetFile(outside); }},
        {"json", [](CalvenorPresetManager& p) { return p.applyPresetJson(parsed(R"({"parameters": {}})")); }},
    };

    for (const auto& loader : loaders)
    {
        SCOPED_TRACE(loader.what);
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            HostEventLog events(*instance.processor);
            // Some loaders log and one does not, so the text is caught and dropped here.
            // GoogleTest allows one stderr capture at a time, so it has to end within the round.
            testing::internal::CaptureStderr();
            const auto loaded = loader.load(instance.presets());
            testing::internal::GetCapturedStderr();
            EXPECT_TRUE(loaded);
            EXPECT_EQ(events.shape(), eightGestures());
        }
    }
}

// Bypass is on before the load and has to be on after it. The plain values come from normalised
// floats, so they are compared with a small tolerance.
TEST(PresetLoading, AFactoryPresetArrivesWithItsPlainValues)
{
    const FreshInstance instance;
    moveEverythingOffDefault(instance);
    instance.setPlain("bypass", 1.0f);
    auto& tree = instance.processor->apvts;

    const auto log =
        stderrOf([&] { EXPECT_TRUE(instance.presets().loadPresetByName("Quintuplet Scatter")); });

    EXPECT_EQ(log, "[PresetManager] Preset loaded: Quintuplet Scatter\n");
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Quintuplet Scatter");
    const struct
    {
        const char* id;
        float plain;
    } expected[] = {{"time", 500.0f},    {"sync", 1.0f},    {"division", 10.0f},
                    {"feedback", 45.0f}, {"spread", 35.0f}, {"mod", 0.0f},
                    {"wet", 35.0f},      {"dry", 100.0f},   {"bypass", 1.0f}};
    for (const auto& e : expected)
        EXPECT_NEAR(tree.getRawParameterValue(e.id)->load(), e.plain, 1.0e-3f) << e.id;
}

// The user file holds 0.9, which would read as 90 in plain units; 45 is the factory value.
TEST(PresetLoading, ByNameTheFactoryFolderWinsOverAUserFileOfTheSameName)
{
    const FreshInstance instance;
    writeText(userFolder(instance.home).getChildFile("Tape Echo.json"),
              R"({"parameters": {"feedback": 0.9}})");

    ASSERT_TRUE(instance.presets().loadPresetByName("Tape Echo"));
    EXPECT_NEAR(instance.processor->apvts.getRawParameterValue("feedback")->load(), 45.0f, 1.0e-3f);
}

// The log names the safe form, so "A/B:c" is reported as "A_B_c". A file that exists but does not
// hold exactly one JSON object fails without a word. "Trailing" and "Twice" begin with a complete
// object, which a parser that stops at the closing brace would accept.
TEST(PresetLoading, ByNameRefusalsLogOnlyWhenTheFileIsMissing)
{
    const FreshInstance instance;
    const struct
    {
        const char* fileText; // written to User/<name>.json; nullptr: no file
        const char* name;
        const char* log;
    } cases[] = {
        {nullptr, "", ""},
        {nullptr, "Nowhere", "[PresetManager] Preset not found: Nowhere\n"},
        {nullptr, "A/B:c", "[PresetManager] Preset not found: A_B_c\n"},
        {"{not json", "Broken", ""},
        {"", "Empty", ""},
        {"\"text\"", "Text", ""},
        {R"({"parameters": {"feedback": 0.9}} garbage ]]})", "Trailing", ""},
        {R"({"parameters": {}}{"parameters": {}})", "Twice", ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.fileText != nullptr)
            writeText(userFolder(instance.home).getChildFile(juce::String(c.name) + ".json"), c.fileText);
        moveEverythingOffDefault(instance);
        const auto before = currentValues(instance);
        instance.presets().setCurrentPresetName("Kept");
        HostEventLog events(*instance.processor);

        const auto log = stderrOf([&] { EXPECT_FALSE(instance.presets().loadPresetByName(c.name)); });

        EXPECT_EQ(log, c.log);
        EXPECT_EQ(instance.presets().getCurrentPresetName(), "Kept");
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(currentValues(instance), before);
    }
}

TEST(PresetLoading, ByNameAJsonArrayCountsAsInvalidJson)
{
    const FreshInstance instance;
    writeText(userFolder(instance.home).getChildFile("List.json"), R"([{"parameters": {"feedback": 0.5}}])");
    instance.presets().setCurrentPresetName("Kept");

    const auto log = stderrOf([&] { EXPECT_FALSE(instance.presets().loadPresetByName("List")); });

    EXPECT_EQ(log, "");
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Kept");
}

// Accepted like any other object, so the name and the log change as on a full load, while the
// parameters keep their values and the host sees no event.
TEST(PresetLoading, ByNameAnObjectWithoutParametersOnlyChangesTheName)
{
    const FreshInstance instance;
    writeText(userFolder(instance.home).getChildFile("Bare.json"),
              R"({"version": "1.0.0", "plugin": "Wrenlow"})");
    moveEverythingOffDefault(instance);
    const auto before = currentValues(instance);
    HostEventLog events(*instance.processor);

    const auto log = stderrOf([&] { EXPECT_TRUE(instance.presets().loadPresetByName("Bare")); });

    EXPECT_EQ(log, "[PresetManager] Preset loaded: Bare\n");
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Bare");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(currentValues(instance), before);
}

// The values are moved away and another preset is loaded in between, so equality has to come from
// the file. The maps are compared exactly, without a tolerance, which a rounded number in the file
// would break.
TEST(PresetLoading, ASavedPresetComesBackExactly)
{
    const FreshInstance instance;
    moveEverythingOffDefault(instance);
    const auto saved = currentValues(instance);
    ASSERT_TRUE(instance.presets().savePreset("Round Trip"));

    instance.processor->apvts.getParameter("division")->setValueNotifyingHost(0.0f);
    ASSERT_TRUE(instance.presets().loadPresetByName("Clean Repeat"));
    ASSERT_TRUE(instance.presets().loadPresetByName("Round Trip"));

    EXPECT_EQ(currentValues(instance), saved);
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Round Trip");
}

//==============================================================================
TEST(PresetFileLoading, RefusalsNameTheFullPath)
{
    // The table keeps only the pointer from c_str(), so this string has to outlive it. Its
    // brackets are balanced, 200000 each way, so nothing but the depth is a reason to refuse it.
    const auto deeplyNested = R"({"parameters": {"wet": )" + std::string(200000, '[') + std::string(200000, ']') + "}}";
    const FreshInstance instance;
    const auto folder = instance.home.path().getChildFile("Downloads");
    // Here, unlike loading by name, a bad file is logged, with its full path. 42 is valid JSON but
    // no object, and -.5 lacks the digit that JSON requires before the point.
    const struct
    {
        const char* fileText; // nullptr: no file
        const char* fileName;
        const char* logStart;
    } cases[] = {
        {nullptr, "Missing.json", "[PresetManager] File not found: "},
        {"{not json", "Broken.json", "[PresetManager] Failed to parse preset file: "},
        {"", "Empty.json", "[PresetManager] Failed to parse preset file: "},
        {"42", "Number.json", "[PresetManager] Failed to parse preset file: "},
        {R"({"parameters": {"feedback": 0.9}} garbage ]]})", "Trailing.json",
         "[PresetManager] Failed to parse preset file: "},
        {R"({"parameters": {"feedback": 0.9})", "Unclosed.json",
         "[PresetManager] Failed to parse preset file: "},
        {R"({"parameters": {"wet": -.5}})", "MinusDot.json", "[PresetManager] Failed to parse preset file: "},
        {"\xef\xbb\xbf", "OnlyAByteOrderMark.json", "[PresetManager] Failed to parse preset file: "},
        // The parser recurses once per level: this deep would overflow the stack.
        {deeplyNested.c_str(), "Deep.json", "[PresetManager] Failed to parse preset file: "},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        const auto file = folder.getChildFile(c.fileName);
        if (c.fileText != nullptr)
            writeText(file, c.fileText);
        instance.presets().setCurrentPresetName("Kept");
        HostEventLog events(*instance.processor);

        const auto log = stderrOf([&] { EXPECT_FALSE(instance.presets().loadPresetFile(file)); });

        EXPECT_EQ(log, (c.logStart + file.getFullPathName() + "\n").toStdString());
        EXPECT_EQ(instance.presets().getCurrentPresetName(), "Kept");
        EXPECT_TRUE(events.empty());
    }
}

// A check that counts braces without regard to strings would take the "}" inside the name for the
// end of the object and see the rest as trailing text. The whitespace sits in ordinary literals
// because a raw string does not translate \n or \t.
TEST(PresetFileLoading, WhitespaceAroundTheObjectAndBracesInsideStringsAreFine)
{
    const FreshInstance instance;
    const auto file = instance.home.path().getChildFile("Downloads").getChildFile("Spaced.json");
    writeText(file, "\n\t "
                    R"({"name": "}{ ]", "parameters": {"feedback": 0.25}})"
                    " \r\n");

    EXPECT_TRUE(instance.presets().loadPresetFile(file));
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Spaced");
}

TEST(PresetFileLoading, AJsonArrayFailsToParse)
{
    const FreshInstance instance;
    const auto file = instance.home.path().getChildFile("Downloads").getChildFile("List.json");
    writeText(file, R"([{"parameters": {}}])");
    instance.presets().setCurrentPresetName("Kept");

    const auto log = stderrOf([&] { EXPECT_FALSE(instance.presets().loadPresetFile(file)); });

    EXPECT_EQ(
        log, ("[PresetManager] Failed to parse preset file: " + file.getFullPathName() + "\n").toStdString());
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Kept");
}

// The name is the file name without its last extension, and ".txt" loads as well as ".json".
// "Clean Repeat.json" takes a factory preset's name, yet the values must come from the file given.
// The time of 2 is clamped to 1, and wet, which the file leaves out, goes to its default.
TEST(PresetFileLoading, AFileFromAnywhereBecomesTheCurrentPresetByItsName)
{
    const struct
    {
        const char* fileName;
        const char* name;
    } cases[] = {
        {"Outside.json", "Outside"},
        {"My.Great.Preset.json", "My.Great.Preset"},
        {"Song Patch.txt", "Song Patch"},
        {"Clean Repeat.json", "Clean Repeat"},
    };

    const FreshInstance instance;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fileName);
        const auto file = instance.home.path().getChildFile("Elsewhere").getChildFile(c.fileName);
        writeText(file, R"({"parameters": {"feedback": 0.25, "time": 2}})");
        moveEverythingOffDefault(instance);

        const auto log = stderrOf([&] { EXPECT_TRUE(instance.presets().loadPresetFile(file)); });

        EXPECT_EQ(
            log, ("[PresetManager] Preset loaded from file: " + file.getFullPathName() + "\n").toStdString());
        EXPECT_EQ(instance.presets().getCurrentPresetName(), c.name);
        EXPECT_FLOAT_EQ(instance.value("feedback"), 0.25f);
        EXPECT_FLOAT_EQ(instance.value("time"), 1.0f);
        EXPECT_FLOAT_EQ(instance.value("wet"), defaultOf(instance, "wet"));
        // Loading from a file never adds it to the library.
        EXPECT_FALSE(userFolder(instance.home).getChildFile(c.fileName).exists());
    }
}
