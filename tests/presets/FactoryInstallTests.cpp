#include "PresetTestSupport.h"

#include <chrono>
#include <functional>

using namespace wrenlow::test;

namespace
{
constexpr const char* installLine = "[PresetManager] Factory presets initialized: 24\n";

// The factory library as a user reads it: ms, a note division (nullptr when
// the preset runs free) and percentages.
struct FactoryRow
{
    const char* name;
    float timeMs;
    const char* division;
    float feedback, spread, mod, wet, dry;
};

// clang-format off
const FactoryRow factoryRows[] = {
    {"Clean Repeat",            500, nullptr,  55,   0,  0, 30, 100},
    {"Dotted Eighth",           500, "1/8D",   35,  30,  0, 40, 100},
    {"Eighth Note Sync",        500, "1/8",    40,  15,  0, 35, 100},
    {"Lo-Fi Drift",             600, nullptr,  50,  35, 70, 40,  85},
    {"Long Ambient",            800, nullptr,  65,  40, 35, 45,  80},
    {"Ping Pong Style",         350, nullptr,  50, 100,  5, 45,  90},
    {"Short Slap",               75, nullptr,  15,  20,  0, 35, 100},
    {"Stereo Wide",             400, nullptr,  35, 100, 10, 40, 100},
    {"Subtle Doubler",           31, nullptr,   0,  50, 15, 25, 100},
    {"Swell Pad",              1200, nullptr,  75,  60, 25, 60,  50},
    {"Tape Echo",               400, nullptr,  45,  25, 40, 35, 100},
    {"Triplet Feel",            500, "1/8T",   40,  20,  0, 35, 100},
    {"Quarter Note Echo",       500, "1/4",    35,  10,  0, 30, 100},
    {"Sixteenth Stutter",       500, "1/16",   55,   0,  0, 35, 100},
    {"Dotted Quarter Space",    500, "1/4D",   45,  25,  5, 30, 100},
    {"Sixteenth Triplet Roll",  500, "1/16T",  50,  10,  0, 30, 100},
    {"Quintuplet Scatter",      500, "1/8(5)", 45,  35,  0, 35, 100},
    {"Dub Throw",               500, "1/4D",   82,  20, 10, 45, 100},
    {"Runaway",                 375, nullptr,  92,  30, 15, 50,  90},
    {"Endless Repeats",         500, "1/4",    95,  40,  5, 50, 100},
    {"Haas Widener",              8, nullptr,   0,  80,  0, 35, 100},
    {"Slow Chorus",              18, nullptr,  20,  40, 60, 45, 100},
    {"Resonant Comb",            12, nullptr,  80,   0,  3, 20, 100},
    {"Cathedral Wash",         1900, nullptr,  85, 100, 50, 50,  80},
};
// clang-format on

std::vector<std::string> factoryFileNames()
{
    std::vector<std::string> names;
    for (const auto& row : factoryRows)
        names.push_back(std::string(row.name) + ".json");
    std::sort(names.begin(), names.end());
    return names;
}

// The normalised values a row must be stored with, keyed by parameter ID.
std::map<std::string, float> expectedValues(const Processor& processor, const FactoryRow& row)
{
    const auto& tree = processor.apvts;
    const auto normalised = [&tree](const char* id, float plain)
    { return tree.getParameter(id)->convertTo0to1(plain); };

    auto* division = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter("division"));
    const auto index = row.division != nullptr ? division->choices.indexOf(row.division) : 1;
    EXPECT_GE(index, 0) << row.division;

    return {{"time", normalised("time", row.timeMs)},
            {"sync", row.division != nullptr ? 1.0f : 0.0f},
            {"division", normalised("division", static_cast<float>(index))},
            {"feedback", normalised("feedback", row.feedback)},
            {"spread", normalised("spread", row.spread)},
            {"mod", normalised("mod", row.mod)},
            {"wet", normalised("wet", row.wet)},
            {"dry", normalised("dry", row.dry)}};
}

std::vector<std::string> propertyNames(const juce::var& object)
{
    std::vector<std::string> names;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            names.push_back(property.name.toString().toStdString());
    return names;
}

const std::string factoryPrefix = R"({"parameters": {"division": )";
const std::string factorySuffix = R"(, "version": "1.9.1", "plugin": "Wrenlow", "factory": true})";

bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One line, UTF-8 without a byte order mark, no line break anywhere.
void expectSingleLineFactoryText(const std::string& text)
{
    EXPECT_FALSE(startsWith(text, "\xEF\xBB\xBF"));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_TRUE(startsWith(text, factoryPrefix)) << text;
    EXPECT_TRUE(endsWith(text, factorySuffix)) << text;
}
} // namespace

TEST(PresetFolders, EveryConstructionCreatesFactoryAndUserUnderTheHome)
{
    const FreshInstance first;
    EXPECT_TRUE(factoryFolder(first.home).isDirectory());
    EXPECT_TRUE(userFolder(first.home).isDirectory());
    EXPECT_EQ(first.presets().getFactoryDirectory(), factoryFolder(first.home));
    EXPECT_EQ(first.presets().getUserDirectory(), userFolder(first.home));

    // With the factory library current, a later instance still brings back a
    // User folder that went missing.
    ASSERT_TRUE(userFolder(first.home).deleteRecursively());
    const auto log = stderrOf([] { Processor second; });
    EXPECT_TRUE(userFolder(first.home).isDirectory());
    EXPECT_EQ(log, "");
}

TEST(FactoryInstallation, FirstInstanceWritesTheTwentyFourFilesAndTheMarkerAndLogsOnce)
{
    const FreshInstance instance;
    EXPECT_EQ(instance.installLog, installLine);

    auto expected = factoryFileNames();
    expected.push_back(".factory-version");
    std::sort(expected.begin(), expected.end());
    // Nothing else, not even a leftover temporary file.
    EXPECT_EQ(fileNamesIn(factoryFolder(instance.home)), expected);
    EXPECT_EQ(rawBytesOf(factoryFolder(instance.home).getChildFile(".factory-version")), "1.9.1");
    EXPECT_EQ(fileNamesIn(userFolder(instance.home)), std::vector<std::string>{});
}

TEST(FactoryInstallation, CleanRepeatIsByteForByteTheExpectedLine)
{
    const FreshInstance instance;
    const auto text = rawBytesOf(factoryFolder(instance.home).getChildFile("Clean Repeat.json"));

    // Exactly what a user would read: the values spelt out, in ID order.
    const std::string literal =
        R"({"parameters": {"division": 0.09090909361839294434, "dry": 1.0, "feedback": 0.55000001192092895508, )"
        R"("mod": 0.0, "spread": 0.0, "sync": 0.0, "time": 0.24962481856346130371, "wet": 0.30000001192092895508}, )"
        R"("version": "1.9.1", "plugin": "Wrenlow", "factory": true})";
    EXPECT_EQ(text, literal);
    expectSingleLineFactoryText(text);

    // Every number reads back as exactly the widened single-precision value.
    const auto parsed = juce::JSON::parse(juce::String(text))["parameters"];
    for (const auto& [id, value] : expectedValues(*instance.processor, factoryRows[0]))
        EXPECT_EQ(static_cast<double>(parsed[juce::Identifier(juce::String(id))]), static_cast<double>(value))
            << id;
}

TEST(FactoryInstallation, EveryFileHoldsItsRowsEightValuesInIdOrderAndNothingElse)
{
    const FreshInstance instance;
    const std::vector<std::string> idOrder{"division", "dry",  "feedback", "mod",
                                           "spread",   "sync", "time",     "wet"};

    for (const auto& row : factoryRows)
    {
        SCOPED_TRACE(row.name);
        const auto file = factoryFolder(instance.home).getChildFile(juce::String(row.name) + ".json");
        ASSERT_TRUE(file.existsAsFile());
        const auto text = rawBytesOf(file);
        expectSingleLineFactoryText(text);

        const auto json =
            juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        EXPECT_EQ(propertyNames(json),
                  (std::vector<std::string>{"parameters", "version", "plugin", "factory"}));
        EXPECT_EQ(json["version"].toString(), "1.9.1");
        EXPECT_EQ(json["plugin"].toString(), "Wrenlow");
        EXPECT_TRUE(json["factory"].isBool() && static_cast<bool>(json["factory"]));

        const auto& stored = json["parameters"];
        EXPECT_EQ(propertyNames(stored), idOrder);
        for (const auto& [id, value] : expectedValues(*instance.processor, row))
        {
            SCOPED_TRACE(id);
            const auto& number = stored[juce::Identifier(id)];
            ASSERT_TRUE(number.isDouble());
            EXPECT_EQ(static_cast<float>(static_cast<double>(number)), value);
        }
    }
}

TEST(FactoryInstallation, SpotValuesWorkedOutByHand)
{
    const FreshInstance instance;
    const auto stored = [&instance](const char* name, const char* id)
    {
        const auto json =
            juce::JSON::parse(factoryFolder(instance.home).getChildFile(juce::String(name) + ".json"));
        return static_cast<float>(static_cast<double>(json["parameters"][id]));
    };

    const struct
    {
        const char* name;
        const char* id;
        float value;
    } cases[] = {
        {"Clean Repeat", "sync", 0.0f},
        {"Clean Repeat", "division", 1.0f / 11.0f},
        {"Clean Repeat", "time", 499.0f / 1999.0f},
        {"Clean Repeat", "feedback", 0.55f},
        {"Clean Repeat", "wet", 0.3f},
        {"Clean Repeat", "dry", 1.0f},
        {"Clean Repeat", "spread", 0.0f},
        {"Clean Repeat", "mod", 0.0f},
        {"Quintuplet Scatter", "sync", 1.0f},
        {"Quintuplet Scatter", "division", 10.0f / 11.0f},
        {"Haas Widener", "time", 7.0f / 1999.0f},
        {"Haas Widener", "feedback", 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " " + c.id);
        EXPECT_FLOAT_EQ(stored(c.name, c.id), c.value);
    }
}

TEST(FactoryInstallation, ASecondInstanceWithTheMarkerInPlaceWritesAndLogsNothing)
{
    const FreshInstance first;
    const auto folder = factoryFolder(first.home);

    // Back-date everything, so that any rewrite shows in the times.
    const juce::Time longAgo(2001, 0, 1, 12, 0);
    std::map<std::string, std::string> contents;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
    {
        ASSERT_TRUE(file.setLastModificationTime(longAgo));
        contents[file.getFileName().toStdString()] = rawBytesOf(file);
    }
    ASSERT_EQ(contents.size(), 25u);

    const auto log = stderrOf([] { Processor second; });
    EXPECT_EQ(log, "");

    EXPECT_EQ(fileNamesIn(folder).size(), contents.size());
    for (const auto& [name, bytes] : contents)
    {
        SCOPED_TRACE(name);
        const auto file = folder.getChildFile(name);
        EXPECT_EQ(file.getLastModificationTime(), longAgo);
        EXPECT_EQ(rawBytesOf(file), bytes);
    }
}

TEST(FactoryInstallation, TheMarkerDecidesWhetherTheLibraryIsRewritten)
{
    const struct
    {
        const char* what;
        std::function<void(const juce::File& folder)> prepare;
        bool rewrites;
    } cases[] = {
        {"marker missing", [](const juce::File& f) { f.getChildFile(".factory-version").deleteFile(); },
         true},
        {"older version", [](const juce::File& f) { writeText(f.getChildFile(".factory-version"), "1.9.0"); },
         true},
        {"longer version",
         [](const juce::File& f) { writeText(f.getChildFile(".factory-version"), "1.9.10"); }, true},
        {"empty marker", [](const juce::File& f) { writeText(f.getChildFile(".factory-version"), ""); },
         true},
        {"prefixed version",
         [](const juce::File& f) { writeText(f.getChildFile(".factory-version"), "v1.9.1"); }, true},
        {"trailing line break",
         [](const juce::File& f) { writeText(f.getChildFile(".factory-version"), "1.9.1\n"); }, false},
        {"spaces all round",
         [](const juce::File& f) { writeText(f.getChildFile(".factory-version"), "  \t1.9.1 \r\n\n"); },
         false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const FreshInstance first;
        const auto folder = factoryFolder(first.home);
        std::map<std::string, std::string> original;
        for (const auto& row : factoryRows)
        {
            const auto file = folder.getChildFile(juce::String(row.name) + ".json");
            original[row.name] = rawBytesOf(file);
            writeText(file, "tampered");
        }
        writeText(folder.getChildFile("Mine.json"), "{\"mine\": 1}");
        writeText(folder.getChildFile("notes.txt"), "keep");
        c.prepare(folder);
        const auto markerBefore = rawBytesOf(folder.getChildFile(".factory-version"));

        const auto log = stderrOf([] { Processor second; });

        EXPECT_EQ(log, c.rewrites ? installLine : "");
        for (const auto& row : factoryRows)
            EXPECT_EQ(rawBytesOf(folder.getChildFile(juce::String(row.name) + ".json")),
                      c.rewrites ? original[row.name] : std::string("tampered"))
                << row.name;
        EXPECT_EQ(rawBytesOf(folder.getChildFile(".factory-version")), c.rewrites ? "1.9.1" : markerBefore);
        EXPECT_EQ(rawBytesOf(folder.getChildFile("Mine.json")), "{\"mine\": 1}");
        EXPECT_EQ(rawBytesOf(folder.getChildFile("notes.txt")), "keep");
    }
}

TEST(FactoryInstallation, AMissingFactoryFolderIsRecreatedWithTheWholeLibrary)
{
    const FreshInstance first;
    ASSERT_TRUE(factoryFolder(first.home).deleteRecursively());

    const auto log = stderrOf([] { Processor second; });

    EXPECT_EQ(log, installLine);
    auto expected = factoryFileNames();
    expected.push_back(".factory-version");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fileNamesIn(factoryFolder(first.home)), expected);
}

TEST(FactoryInstallation, AMarkerThatIsAFolderNeverCountsAndNeverStopsTheInstall)
{
    const FreshInstance first;
    const auto folder = factoryFolder(first.home);
    const auto marker = folder.getChildFile(".factory-version");
    const auto original = rawBytesOf(folder.getChildFile("Runaway.json"));

    ASSERT_TRUE(marker.deleteFile());
    ASSERT_TRUE(marker.createDirectory());
    writeText(marker.getChildFile("1.9.1"), "1.9.1");

    // Each instance installs again, since the marker can never be written.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        writeText(folder.getChildFile("Runaway.json"), "tampered");

        const auto start = std::chrono::steady_clock::now();
        const auto log = stderrOf([] { Processor next; });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

        // The failed write is logged and gives up at once (JUCE's own
        // replacement retried for half a second on the message thread).
        EXPECT_EQ(log, "[PresetManager] Could not write " + marker.getFullPathName().toStdString() +
                           ": Is a directory\n" + installLine);
        EXPECT_LT(took.count(), 0.25);
        EXPECT_EQ(rawBytesOf(folder.getChildFile("Runaway.json")), original);
        EXPECT_TRUE(marker.isDirectory());
        EXPECT_EQ(fileNamesIn(folder).size(), 24u);
    }
}
