/*
 * Checks what constructing a processor leaves on disk in the Factory and User folders, and what it
 * prints while doing so. Tests start from a FreshInstance, whose construction performs the first
 * install. Several then alter the folder, construct a second Processor inside stderrOf and compare
 * files and log with what they expect. The first instance stays in scope meanwhile, and its home
 * is the one the second works on. The expected library lives in a golden file:
 * describeFactoryFolder renders a folder to that text, and goldenFileNames parses the same text
 * back for the tests that need just the names.
 */
#include "PresetTestSupport.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

using namespace wrenlow::test;

namespace
{
// Compared with the whole captured log, line break included, so one more line on stderr, or the
// same line twice, fails the test.
constexpr const char* installLine = "[PresetManager] Factory presets initialized: 24\n";

// The factory library as the plug-in installs it is kept, file by file, in a
// golden file beside these tests; it changes only when someone rewrites it on
// purpose (see goldenHint) and reviews the diff.
juce::File goldenFile()
{
    // The build supplies the path; it has to be absolute, as juce::File expects.
    return juce::File(WRENLOW_FACTORY_PRESETS_GOLDEN);
}

std::string goldenHint()
{
    return "If the change is meant, rewrite the golden file from what is installed now with\n"
           "  WRENLOW_UPDATE_GOLDEN=1 ctest --preset release -R "
           "presets.FactoryInstallation.InstalledLibraryMatchesTheGolden\n"
           "then review its diff and commit it.";
}

// What a parameter's stored value shows as in a host: "500.0 ms", "1/8D", "Off".
std::string shownAs(Processor& processor, const juce::String& id, float normalised)
{
    // An unknown id gives "?" rather than a crash, so the mistake turns up as a readable
    // difference from the golden text.
    auto* parameter = findParameter(processor, id);
    if (parameter == nullptr)
        return "?";
    // The trim matters for a parameter without a label: "Off" plus a space plus nothing would
    // otherwise keep its trailing space.
    return (parameter->getText(normalised, 64) + " " + parameter->getLabel()).trim().toStdString();
}

// Turns bytes into a JSON string literal, quotes and escapes included. The golden text is put
// together by hand, so names and contents have to pass through here, or a quote inside a preset
// would break the JSON that goldenFileNames parses.
std::string quoted(const std::string& text)
{
    return juce::JSON::toString(juce::var(juce::String::fromUTF8(text.data(), static_cast<int>(text.size()))))
        .toStdString();
}

// The golden text for a factory folder: every file by name, in byte order,
// with its exact text and, for a preset, how each stored value reads in the
// processor's parameter order (the numbers alone say little to a reviewer).
std::string describeFactoryFolder(Processor& processor, const juce::File& folder)
{
    std::string text = "{\n";
    const auto names = fileNamesIn(folder);
    for (size_t n = 0; n < names.size(); ++n)
    {
        // The raw bytes go into the golden text, while the parsed form below serves just the
        // readable values; a change in spacing or number format therefore shows even when the
        // values stay the same.
        const auto bytes = rawBytesOf(folder.getChildFile(names[n]));
        text += "  " + quoted(names[n]) + ": {\n";
        const auto stored = juce::JSON::parse(
            juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size())))["parameters"];
        // The marker holds a bare version and no JSON object, so the lookup above gives an empty
        // var and the marker is listed with its text alone.
        if (stored.getDynamicObject() != nullptr)
        {
            std::string reads;
            for (auto* parameter : processor.getParameters())
            {
                // The cast is to a reference, so a parameter without an id throws std::bad_cast
                // instead of being passed over.
                const auto id = dynamic_cast<juce::AudioProcessorParameterWithID&>(*parameter).paramID;
                // Parameters that a preset does not store, such as bypass, are left out of the
                // readable list.
                if (stored.hasProperty(id))
                    reads += std::string(reads.empty() ? "" : ", ") + quoted(id.toStdString()) + ": " +
                             quoted(shownAs(
                                 processor, id,
                                 static_cast<float>(static_cast<double>(stored[juce::Identifier(id)]))));
            }
            text += "    \"reads as\": {" + reads + "},\n";
        }
        text += "    \"text\": " + quoted(bytes) + "\n";
        // Every entry but the last gets a comma, which keeps the result valid JSON.
        text += std::string("  }") + (n + 1 < names.size() ? "," : "") + "\n";
    }
    return text + "}\n";
}

// The file names the golden file lists: what a fresh install must hold.
std::vector<std::string> goldenFileNames()
{
    // A missing or unreadable golden file parses to an empty var and leaves this list empty. That
    // is reported below with the hint, but the caller still gets the empty list and carries on.
    std::vector<std::string> names;
    const auto golden = juce::JSON::parse(goldenFile());
    if (auto* files = golden.getDynamicObject())
        for (const auto& file : files->getProperties())
            names.push_back(file.name.toString().toStdString());
    EXPECT_FALSE(names.empty()) << "cannot read " << goldenFile().getFullPathName() << "\n" << goldenHint();
    // Sorted by byte value, so comparing with fileNamesIn does not depend on the order of entries
    // in the golden file.
    std::sort(names.begin(), names.end());
    return names;
}

// The first line where two texts differ, both ways, for a readable failure.
std::string firstDifference(const std::string& expected, const std::string& actual)
{
    const juce::StringArray want =
        juce::StringArray::fromLines(juce::String::fromUTF8(expected.data(), int(expected.size())));
    const juce::StringArray got =
        juce::StringArray::fromLines(juce::String::fromUTF8(actual.data(), int(actual.size())));
    // Runs to the longer of the two texts. StringArray returns an empty string past its end, so a
    // line that only one text has is shown against an empty one.
    for (int line = 0; line < juce::jmax(want.size(), got.size()); ++line)
        if (want[line] != got[line])
            return "line " + std::to_string(line + 1) + "\n  golden:    " + want[line].toStdString() +
                   "\n  installed: " + got[line].toStdString();
    // Reached when the lines agree but the bytes do not: "a\r\n" and "a\n" both split into the
    // line "a".
    return "the line ends";
}

// Names come back in the order they stand in the JSON text, which lets callers check the order as
// well as the set. Anything that is not an object gives an empty list.
std::vector<std::string> propertyNames(const juce::var& object)
{
    std::vector<std::string> names;
    if (auto* dynamic = object.getDynamicObject())
        for (const auto& property : dynamic->getProperties())
            names.push_back(property.name.toString().toStdString());
    return names;
}

// Together these two pin down both ends of a preset's text, including the spaces after colons and
// commas. "division" can be part of the prefix because the ids are stored alphabetically and it
// comes first.
const std::string factoryPrefix = R"({"parameters": {"division": )";
const std::string factorySuffix = R"(, "version": "1.9.1", "plugin": "Wrenlow", "factory": true})";

// Searching backwards from position 0 can only match at the very start, so the rest of the text is
// not scanned.
bool startsWith(const std::string& text, const std::string& prefix)
{
    return text.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& text, const std::string& suffix)
{
    // The length test has to come first: for a text shorter than the suffix the subtraction would
    // wrap round and compare would throw std::out_of_range.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One line, UTF-8 without a byte order mark, no line break anywhere.
void expectSingleLineFactoryText(const std::string& text)
{
    // These are the three bytes of a UTF-8 byte order mark. The check needs the file's raw bytes,
    // since decoding the text first could hide the mark.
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
    // The second processor is built and destroyed inside the capture. An empty log shows that
    // restoring the User folder does not count as installing the library.
    const auto log = stderrOf([] { Processor second; });
    EXPECT_TRUE(userFolder(first.home).isDirectory());
    EXPECT_EQ(log, "");
}

TEST(FactoryInstallation, FirstInstanceWritesTheTwentyFourFilesAndTheMarkerAndLogsOnce)
{
    const FreshInstance instance;
    EXPECT_EQ(instance.installLog, installLine);

    // Nothing else, not even a leftover temporary file.
    const auto expected = goldenFileNames();
    EXPECT_EQ(expected.size(), 25u) << "24 presets and the marker";
    // Compares complete name lists, so an extra file fails as surely as a missing one.
    EXPECT_EQ(fileNamesIn(factoryFolder(instance.home)), expected);
    EXPECT_EQ(rawBytesOf(factoryFolder(instance.home).getChildFile(".factory-version")), "1.9.1");
    EXPECT_EQ(fileNamesIn(userFolder(instance.home)), std::vector<std::string>{});
}

TEST(FactoryInstallation, InstalledLibraryMatchesTheGolden)
{
    const FreshInstance instance;
    // The instance's own processor supplies the display texts, so a change in how a parameter
    // formats its value also shows up as a difference from the golden file.
    const auto installed = describeFactoryFolder(*instance.processor, factoryFolder(instance.home));

    // In this mode nothing is compared: the test passes once the file is written.
    if (juce::SystemStats::getEnvironmentVariable("WRENLOW_UPDATE_GOLDEN", {}) == "1")
    {
        // The arguments ask for UTF-8 without a byte order mark and plain "\n" line ends, so that
        // the file's bytes equal the string compared on the next ordinary run.
        ASSERT_TRUE(goldenFile().replaceWithText(
            juce::String::fromUTF8(installed.data(), int(installed.size())), false, false, "\n"))
            << goldenFile().getFullPathName();
        std::cout << "rewrote " << goldenFile().getFullPathName() << "\n";
        return;
    }

    ASSERT_TRUE(goldenFile().existsAsFile()) << goldenFile().getFullPathName() << "\n" << goldenHint();
    const auto golden = rawBytesOf(goldenFile());
    // A plain true or false check keeps a failure short: it prints the first differing line
    // instead of both complete texts.
    EXPECT_TRUE(installed == golden) << "The installed factory presets differ from "
                                     << goldenFile().getFullPathName() << " at "
                                     << firstDifference(golden, installed) << "\n"
                                     << goldenHint();
}

TEST(FactoryInstallation, EveryFileIsOneLineHoldingTheEightValuesInIdOrderAndNothingElse)
{
    const FreshInstance instance;
    const std::vector<std::string> idOrder{"division", "dry",  "feedback", "mod",
                                           "spread",   "sync", "time",     "wet"};

    // The pattern leaves out the marker, hence 24 here and 25 where all files are counted.
    const auto presets = factoryFolder(instance.home).findChildFiles(juce::File::findFiles, false, "*.json");
    EXPECT_EQ(presets.size(), 24);
    for (const auto& file : presets)
    {
        SCOPED_TRACE(file.getFileName());
        const auto text = rawBytesOf(file);
        expectSingleLineFactoryText(text);

        const auto json =
            juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
        EXPECT_EQ(propertyNames(json),
                  (std::vector<std::string>{"parameters", "version", "plugin", "factory"}));
        EXPECT_EQ(json["version"].toString(), "1.9.1");
        EXPECT_EQ(json["plugin"].toString(), "Wrenlow");
        // The type is checked as well, because a 1 would also convert to true.
        EXPECT_TRUE(json["factory"].isBool() && static_cast<bool>(json["factory"]));

        const auto& stored = json["parameters"];
        EXPECT_EQ(propertyNames(stored), idOrder);
        for (const auto& id : idOrder)
        {
            SCOPED_TRACE(id);
            const auto& number = stored[juce::Identifier(id)];
            // JUCE parses a number without a decimal point or exponent as an integer, so even a
            // whole value must be written like 1.0 to pass.
            ASSERT_TRUE(number.isDouble());
            // Written as exactly the widened single-precision value, so it reads back unchanged.
            const auto value = static_cast<double>(number);
            // For example, 0.3f widened is about 0.3000000119 and survives the trip through float,
            // whereas a file holding plain 0.3 would come back as that longer number and fail.
            EXPECT_EQ(static_cast<double>(static_cast<float>(value)), value);
            EXPECT_TRUE(value >= 0.0 && value <= 1.0) << value;
        }
    }
}

TEST(FactoryInstallation, SpotValuesWorkedOutByHand)
{
    const FreshInstance instance;
    // A missing file or id yields an empty var, which converts to 0.0.
    const auto stored = [&instance](const char* name, const char* id)
    {
        const auto json =
            juce::JSON::parse(factoryFolder(instance.home).getChildFile(juce::String(name) + ".json"));
        return static_cast<float>(static_cast<double>(json["parameters"][id]));
    };

    // Expected values are left as fractions so the division supplies full float precision:
    // 499/1999 is about 0.2496 and 7/1999 about 0.0035.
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
        // Allows a few units in the last place, since the division here may round differently from
        // the arithmetic behind the stored value.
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
    // The "*" pattern takes in the marker too, so its time and content are guarded along with the
    // presets.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
    {
        ASSERT_TRUE(file.setLastModificationTime(longAgo));
        contents[file.getFileName().toStdString()] = rawBytesOf(file);
    }
    ASSERT_EQ(contents.size(), 25u);

    const auto log = stderrOf([] { Processor second; });
    EXPECT_EQ(log, "");

    // The loop below looks only at files known beforehand; this count catches a newly added one.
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
    // The marker must equal the current version once surrounding white space is removed. "1.9.10"
    // would fool a check of just the beginning, and "v1.9.1" a search for the version anywhere in
    // the text.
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
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*.json"))
        {
            // Every preset is spoiled after its bytes are noted, so afterwards each file tells
            // whether it was rewritten or left alone.
            original[file.getFileName().toStdString()] = rawBytesOf(file);
            writeText(file, "tampered");
        }
        ASSERT_EQ(original.size(), 24u);
        // Two files the library does not own, one of them with a preset's extension: a reinstall
        // must overwrite its own files without clearing the folder.
        writeText(folder.getChildFile("Mine.json"), "{\"mine\": 1}");
        writeText(folder.getChildFile("notes.txt"), "keep");
        c.prepare(folder);
        // Read after prepare, because an accepted marker must keep its exact bytes, white space
        // included.
        const auto markerBefore = rawBytesOf(folder.getChildFile(".factory-version"));

        const auto log = stderrOf([] { Processor second; });

        EXPECT_EQ(log, c.rewrites ? installLine : "");
        for (const auto& [name, bytes] : original)
            EXPECT_EQ(rawBytesOf(folder.getChildFile(name)), c.rewrites ? bytes : std::string("tampered"))
                << name;
        EXPECT_EQ(rawBytesOf(folder.getChildFile(".factory-version")), c.rewrites ? "1.9.1" : markerBefore);
        EXPECT_EQ(rawBytesOf(folder.getChildFile("Mine.json")), "{\"mine\": 1}");
        EXPECT_EQ(rawBytesOf(folder.getChildFile("notes.txt")), "keep");
    }
}

TEST(FactoryInstallation, AMissingFactoryFolderIsRecreatedWithTheWholeLibrary)
{
    const FreshInstance first;
    // This removes the marker together with the presets, so the next instance has nothing that
    // says the library is current.
    ASSERT_TRUE(factoryFolder(first.home).deleteRecursively());

    const auto log = stderrOf([] { Processor second; });

    EXPECT_EQ(log, installLine);
    EXPECT_EQ(fileNamesIn(factoryFolder(first.home)), goldenFileNames());
}

TEST(FactoryInstallation, AMarkerThatIsAFolderNeverCountsAndNeverStopsTheInstall)
{
    const FreshInstance first;
    const auto folder = factoryFolder(first.home);
    const auto marker = folder.getChildFile(".factory-version");
    // One preset stands for the library in this test: it is spoiled in each round and must come
    // back with these bytes.
    const auto original = rawBytesOf(folder.getChildFile("Runaway.json"));

    // What a whole install takes on this machine (a sanitizer build on busy
    // cores is slow), so that the check below catches a retry, not the machine.
    ASSERT_TRUE(marker.deleteFile());
    const auto installStart = std::chrono::steady_clock::now();
    stderrOf([] { Processor reinstalling; });
    const std::chrono::duration<double> install = std::chrono::steady_clock::now() - installStart;

    // The timed install above wrote the marker again, so it has to go before a folder can take its
    // name.
    ASSERT_TRUE(marker.deleteFile());
    ASSERT_TRUE(marker.createDirectory());
    // Content keeps the folder from being removed as an empty one, and the right version sits
    // inside it to show that only a file counts as a marker.
    writeText(marker.getChildFile("1.9.1"), "1.9.1");

    // Each instance installs again, since the marker can never be written.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        // Spoiled anew in each round, so the second round proves an install of its own and does
        // not pass on the first one's work.
        writeText(folder.getChildFile("Runaway.json"), "tampered");

        const auto start = std::chrono::steady_clock::now();
        const auto log = stderrOf([] { Processor next; });
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

        // The failed write is logged and gives up at once (JUCE's own
        // replacement retried for half a second on the message thread).
        EXPECT_EQ(log, "[PresetManager] Could not write " + marker.getFullPathName().toStdString() +
                           ": Is a directory\n" + installLine);
        // If an install takes 0.4 s, the limit is 0.65 s, while a half-second retry would bring
        // the total to about 0.9 s.
        EXPECT_LT(took.count(), install.count() + 0.25);
        EXPECT_EQ(rawBytesOf(folder.getChildFile("Runaway.json")), original);
        EXPECT_TRUE(marker.isDirectory());
        // The marker is a folder and is not among the file names, so 24 means the presets alone,
        // with no temporary file left by the failed write.
        EXPECT_EQ(fileNamesIn(folder).size(), 24u);
    }
}
