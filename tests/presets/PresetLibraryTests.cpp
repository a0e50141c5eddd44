/*
 * Exercises the preset manager's library side: listing, saving, deleting and stepping through
 * presets. Each test builds its own FreshInstance, changes files or the current name, and compares
 * the list, the files on disk, the stderr log and the current name with what is expected. The
 * manager carries two pieces of state from call to call, the current name and the index of the
 * last step, so the order of calls matters. Stepping from a listed preset records its index, and
 * deleting the current preset resets the name to "Default" but leaves that index in place.
 */
#include "PresetTestSupport.h"

#include <algorithm>

using namespace wrenlow::test;

namespace
{
int countOf(const juce::StringArray& list, const juce::String& name)
{
    return static_cast<int>(std::count(list.begin(), list.end(), name));
}

// Empties a folder but keeps the folder itself, since a missing folder is a case of its own.
// ASSERT_TRUE returns from this helper alone, so after a failed delete the calling test goes on
// with the failure recorded.
void clearFolder(const juce::File& folder)
{
    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        ASSERT_TRUE(child.deleteRecursively()) << child.getFullPathName();
}

// A user preset file written by hand, as another instance would leave it.
void writeUserPreset(const FreshInstance& instance, const juce::String& fileName,
                     const juce::String& text = "{}")
{
    writeText(userFolder(instance.home).getChildFile(fileName), text);
}
} // namespace

//==============================================================================
TEST(PresetList, FactoryAndUserNamesMergeSortedIgnoringCaseWithoutExactDuplicates)
{
    // Five user files join the 24 factory presets, but "Tape Echo" matches a factory name exactly
    // and merges with it, which leaves 24 + 4 = 28 names. "tape echo" differs in case and keeps
    // its own entry. Both spellings go into one folder, so the test needs a file system that tells
    // case apart.
    const FreshInstance instance;
    for (const auto* name : {"alpha", "Tape Echo", "tape echo", "zeta", "Mid Point"})
        writeUserPreset(instance, juce::String(name) + ".json");

    const auto list = instance.presets().getPresetList();

    EXPECT_EQ(list.size(), 24 + 4);
    EXPECT_EQ(list[0], "alpha");
    EXPECT_EQ(list[1], "Cathedral Wash");
    EXPECT_EQ(list[list.size() - 1], "zeta");
    EXPECT_EQ(countOf(list, "Tape Echo"), 1);
    EXPECT_EQ(countOf(list, "tape echo"), 1);
    EXPECT_EQ(countOf(list, "Mid Point"), 1);
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LE(list[i - 1].compareIgnoreCase(list[i]), 0) << list[i - 1] << " / " << list[i];
}

TEST(PresetList, OnlyJsonFilesDirectlyInAFolderCount)
{
    // Just the last ".json" is taken off, so "two.dots.json" is listed as "two.dots", while
    // "Backup.json.bak" is out because its extension is ".bak". A folder with a fitting name does
    // not count, and neither does a file one level down.
    const struct
    {
        const char* path;     // under User; a trailing "/" makes a folder
        const char* listedAs; // nullptr: not listed
    } cases[] = {
        {".hidden.json", ".hidden"}, {"two.dots.json", "two.dots"},  {"Plain.json", "Plain"},
        {"notes.txt", nullptr},      {"Backup.json.bak", nullptr},   {"json", nullptr},
        {"Folder.json/", nullptr},   {"Nested/Inner.json", nullptr},
    };

    const FreshInstance instance;
    clearFolder(factoryFolder(instance.home));
    for (const auto& c : cases)
    {
        const juce::String path(c.path);
        if (path.endsWith("/"))
            ASSERT_TRUE(userFolder(instance.home).getChildFile(path.dropLastCharacters(1)).createDirectory());
        else
            writeUserPreset(instance, path);
    }

    const auto list = instance.presets().getPresetList();

    std::vector<std::string> expected;
    for (const auto& c : cases)
        if (c.listedAs != nullptr)
            expected.push_back(c.listedAs);
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b)
              { return juce::String(a).compareIgnoreCase(juce::String(b)) < 0; });
    EXPECT_EQ(toVector(list), expected);
}

// One instance goes through three states: both folders empty, the factory folder missing beside
// one user file, then both missing. The list has to follow the disk at each call, since nothing
// tells the manager that files changed.
TEST(PresetList, EmptyOrMissingFoldersGiveAnEmptyListOrJustTheOtherFolder)
{
    const FreshInstance instance;
    clearFolder(factoryFolder(instance.home));
    EXPECT_TRUE(instance.presets().getPresetList().isEmpty());

    ASSERT_TRUE(factoryFolder(instance.home).deleteRecursively());
    writeUserPreset(instance, "Only Mine.json");
    EXPECT_EQ(toVector(instance.presets().getPresetList()), std::vector<std::string>{"Only Mine"});

    ASSERT_TRUE(userFolder(instance.home).deleteRecursively());
    EXPECT_TRUE(instance.presets().getPresetList().isEmpty());
}

// The match is exact in case and the extension is not part of a name, so "Clean Repeat.json"
// fails. "Looks Factory" does exist in the factory folder, but as a directory, which a bare
// existence check would let through.
TEST(PresetList, IsFactoryPresetMeansAPlainFileInTheFactoryFolder)
{
    const FreshInstance instance;
    writeUserPreset(instance, "Mine.json");
    ASSERT_TRUE(factoryFolder(instance.home).getChildFile("Looks Factory.json").createDirectory());

    const struct
    {
        const char* name;
        bool factory;
    } cases[] = {
        {"Clean Repeat", true},
        {"Cathedral Wash", true},
        {"clean repeat", false},
        {"Clean Repeat.json", false},
        {"Mine", false},
        {"Looks Factory", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(instance.presets().isFactoryPreset(c.name), c.factory) << c.name;
}

//==============================================================================
TEST(SavePreset, WritesTheEightValuesInProcessorOrderWithoutFactoryOrBypass)
{
    // Values are set in plain units but stored normalised, as the comparison with value() at the
    // end shows. Bypass is switched on as well, so the check of the stored names covers a bypass
    // that is not at rest.
    const FreshInstance instance;
    instance.setPlain("time", 123.4f);
    instance.setPlain("sync", 1.0f);
    instance.setPlain("division", 7.0f);
    instance.setPlain("feedback", 66.6f);
    instance.setPlain("spread", 12.3f);
    instance.setPlain("mod", 45.0f);
    instance.setPlain("wet", 77.7f);
    instance.setPlain("dry", 8.9f);
    instance.setPlain("bypass", 1.0f);

    const auto log = stderrOf([&] { EXPECT_TRUE(instance.presets().savePreset("My Sound")); });
    EXPECT_EQ(log, "[PresetManager] Preset saved: My Sound\n");
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "My Sound");

    const auto text = rawBytesOf(userFolder(instance.home).getChildFile("My Sound.json"));
    EXPECT_EQ(text.rfind(R"({"parameters": {"time": )", 0), 0u) << text;
    const std::string suffix = R"(}, "version": "1.9.1", "plugin": "Wrenlow"})";
    ASSERT_GE(text.size(), suffix.size());
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u);

    const auto json = juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    auto* root = json.getDynamicObject();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->hasProperty("factory"));
    auto* parameters = json["parameters"].getDynamicObject();
    ASSERT_NE(parameters, nullptr);

    // A juce::DynamicObject keeps its properties in the order they were added, so after parsing
    // this is still the order in the file. Comparing the whole vector also rules out an extra
    // entry such as bypass.
    std::vector<std::string> order;
    for (const auto& property : parameters->getProperties())
        order.push_back(property.name.toString().toStdString());
    EXPECT_EQ(order, std::vector<std::string>(presetParameterIds.begin(), presetParameterIds.end()));
    // Exact equality, not a near match: the number in the file needs enough digits to give back
    // the same float when it is read as a double and narrowed.
    for (const auto* id : presetParameterIds)
        EXPECT_EQ(static_cast<float>(static_cast<double>(parameters->getProperty(id))), instance.value(id))
            << id;
}

TEST(SavePreset, NamesBecomeSafeFileNamesAndTheSafeFormIsWhatIsListedAndCurrent)
{
    // "/", "\" and ":" each turn into one "_", so "A/B: test" becomes "A_B_ test"; spaces and
    // non-ASCII letters are kept. The safe forms must differ from one another, because files from
    // earlier rows stay in the folder.
    const struct
    {
        const char* name;
        const char* safe;
    } cases[] = {
        {"A/B: test", "A_B_ test"}, {"A/B", "A_B"}, {"back\\slash", "back_slash"},
        {"a:b:c", "a_b_c"},         {"//", "__"},   {"Ünïcødé ✓", "Ünïcødé ✓"},
    };

    const FreshInstance instance;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The table holds UTF-8 bytes, and juce::String's constructor from const char* expects
        // ASCII, so the conversion has to be explicit.
        const auto name = juce::String::fromUTF8(c.name);
        const auto safe = juce::String::fromUTF8(c.safe);

        const auto log = stderrOf([&] { EXPECT_TRUE(instance.presets().savePreset(name)); });
        EXPECT_EQ(log, ("[PresetManager] Preset saved: " + safe + "\n").toStdString());
        EXPECT_TRUE(userFolder(instance.home).getChildFile(safe + ".json").existsAsFile());
        EXPECT_EQ(instance.presets().getCurrentPresetName(), safe);
        EXPECT_EQ(countOf(instance.presets().getPresetList(), safe), 1);

        // Loading by the name as typed finds the same file.
        instance.presets().setCurrentPresetName("Default");
        const auto loadLog = stderrOf([&] { EXPECT_TRUE(instance.presets().loadPresetByName(name)); });
        EXPECT_EQ(loadLog, ("[PresetManager] Preset loaded: " + safe + "\n").toStdString());
        EXPECT_EQ(instance.presets().getCurrentPresetName(), safe);
    }
}

// Takes each name through save, list, load, step and delete, which must all come to the same file.
// None of these names has a character that gets replaced, so the typed name, the listed name and
// the file name without its extension must be equal. ".." for instance is stored as "...json", an
// ordinary file name.
TEST(SavePreset, AwkwardNamesStayInTheUserFolderAndEveryOperationAgreesOnThem)
{
    // U+00E9 composed and decomposed: two different file names on Linux.
    const char* names[] = {"~",         "~x",        ".",         "..",          " leading",
                           "trailing ", "tab\tname", "new\nline", "caf\xc3\xa9", "cafe\xcc\x81"};

    const FreshInstance instance;
    const auto user = userFolder(instance.home);
    // A file of the same name where the process runs must not stand in for it.
    const juce::TemporaryFile elsewhere;
    const auto workingFolder = elsewhere.getFile().getSiblingFile("wrenlow-cwd-" + juce::Uuid().toString());
    ASSERT_TRUE(workingFolder.createDirectory());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working directory belongs to the whole process. The decoys can catch a path resolved
    // against it only once it points at the folder that holds them.
    ASSERT_TRUE(workingFolder.setAsCurrentWorkingDirectory());

    for (const auto* raw : names)
    {
        const auto name = juce::String::fromUTF8(raw);
        SCOPED_TRACE(name.toStdString());
        // (File::getChildFile reads a leading "~" as the home folder.)
        const juce::File decoy{workingFolder.getFullPathName() + "/" + name + ".json"};
        writeText(decoy, R"({"parameters": {"feedback": 0.9}})");

        EXPECT_FALSE(instance.presets().isFactoryPreset(name));
        ASSERT_TRUE(instance.presets().savePreset(name));
        // Listing the folder shows what is really there. Asking getChildFile for a name such as
        // "~x" could resolve it elsewhere and find a file that is not in the User folder.
        const auto files = user.findChildFiles(juce::File::findFiles, false, "*.json");
        EXPECT_EQ(std::count_if(files.begin(), files.end(),
                                [&](const juce::File& f) { return f.getFileNameWithoutExtension() == name; }),
                  1)
            << "not saved directly in the User folder";
        EXPECT_EQ(countOf(instance.presets().getPresetList(), name), 1);

        instance.presets().setCurrentPresetName("Default");
        EXPECT_TRUE(instance.presets().loadPresetByName(name));
        EXPECT_NE(instance.processor->apvts.getParameter("feedback")->getValue(), 0.9f)
            << "the file in the working folder was loaded";
        EXPECT_EQ(instance.presets().getCurrentPresetName(), name);

        // Stepping away and back comes to the same name.
        const auto next = instance.presets().nextPresetName();
        instance.presets().setCurrentPresetName(next);
        EXPECT_EQ(instance.presets().previousPresetName(), name);

        instance.presets().setCurrentPresetName(name);
        EXPECT_TRUE(instance.presets().deletePresetByName(name));
        EXPECT_EQ(countOf(instance.presets().getPresetList(), name), 0);
        EXPECT_TRUE(decoy.existsAsFile()) << "deleted the wrong file";
    }

    // Leave the folder before deleting it, so that the process does not stand in a directory that
    // no longer exists.
    EXPECT_TRUE(previous.setAsCurrentWorkingDirectory());
    workingFolder.deleteRecursively();
}

TEST(SavePreset, ANameTooLongForAFileFailsWithALogLineAndWritesNothing)
{
    const FreshInstance instance;
    const auto user = userFolder(instance.home);
    const auto e = juce::String::fromUTF8("\xc3\xa9"); // two bytes
    // The limit counts the UTF-8 bytes of the file name, ".json" included, and not characters: 126
    // times "é" is far below 255 characters but takes 252 + 5 = 257 bytes.
    const struct
    {
        juce::String name;
        bool fits;
    } cases[] = {
        {juce::String::repeatedString("x", 250), true}, // 255 bytes with ".json"
        {juce::String::repeatedString("x", 251), false},
        {juce::String::repeatedString(e, 125), true},  // 250 bytes
        {juce::String::repeatedString(e, 126), false}, // 252 bytes
        {juce::String::repeatedString("x", 400), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.getNumBytesAsUTF8());
        // Counts files and folders of any name, so a leftover from a refused save would show too.
        // A save that fits is deleted again, which brings the count back to this number.
        const auto before = user.findChildFiles(juce::File::findFilesAndDirectories, false, "*").size();
        instance.presets().setCurrentPresetName("Kept");

        const auto log = stderrOf([&] { EXPECT_EQ(instance.presets().savePreset(c.name), c.fits); });

        if (c.fits)
        {
            EXPECT_EQ(log, ("[PresetManager] Preset saved: " + c.name + "\n").toStdString());
            EXPECT_TRUE(instance.presets().deletePresetByName(c.name));
        }
        else
        {
            EXPECT_EQ(log, ("[PresetManager] Preset name too long: " + c.name + "\n").toStdString());
            EXPECT_EQ(instance.presets().getCurrentPresetName(), "Kept");
        }
        EXPECT_EQ(user.findChildFiles(juce::File::findFilesAndDirectories, false, "*").size(), before);
    }
}

TEST(SavePreset, RefusesEmptyAndFactoryNamesWithoutWritingAnything)
{
    const struct
    {
        const char* name;
        const char* log;
    } cases[] = {
        {"", ""},
        {"Clean Repeat", "[PresetManager] Cannot overwrite factory preset: Clean Repeat\n"},
        {"Cathedral Wash", "[PresetManager] Cannot overwrite factory preset: Cathedral Wash\n"},
    };

    const FreshInstance instance;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto log = stderrOf([&] { EXPECT_FALSE(instance.presets().savePreset(c.name)); });
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(instance.presets().getCurrentPresetName(), "Default");
        EXPECT_EQ(fileNamesIn(userFolder(instance.home)), std::vector<std::string>{});
    }
}

// The two saves differ in feedback alone, 10 and then 90 in plain units, so a stored 0.9 has to
// come from the second. The folder listing shows that no copy was left beside the file.
TEST(SavePreset, SavingAgainOverwritesWithTheNewValues)
{
    const FreshInstance instance;
    instance.setPlain("feedback", 10.0f);
    ASSERT_TRUE(instance.presets().savePreset("Evolving"));
    instance.setPlain("feedback", 90.0f);
    ASSERT_TRUE(instance.presets().savePreset("Evolving"));

    const auto json = juce::JSON::parse(userFolder(instance.home).getChildFile("Evolving.json"));
    EXPECT_FLOAT_EQ(static_cast<float>(static_cast<double>(json["parameters"]["feedback"])), 0.9f);
    EXPECT_EQ(fileNamesIn(userFolder(instance.home)), std::vector<std::string>{"Evolving.json"});
}

//==============================================================================
TEST(DeletePreset, RefusalsAndMissingFilesLeaveEverythingAlone)
{
    // The factory refusal is the one that logs; a name without a file just gives false.
    // "Mine.json" is such a name although a file is called exactly that, because the extension is
    // not part of a preset's name.
    const struct
    {
        const char* name;
        const char* log;
    } cases[] = {
        {"", ""},
        {"Clean Repeat", "[PresetManager] Cannot delete factory preset: Clean Repeat\n"},
        {"Not There", ""},
        {"Mine.json", ""},
    };

    const FreshInstance instance;
    writeUserPreset(instance, "Mine.json");
    instance.presets().setCurrentPresetName("Mine");

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto log = stderrOf([&] { EXPECT_FALSE(instance.presets().deletePresetByName(c.name)); });
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(factoryFolder(instance.home).getChildFile("Clean Repeat.json").existsAsFile());
        EXPECT_TRUE(userFolder(instance.home).getChildFile("Mine.json").existsAsFile());
        EXPECT_EQ(instance.presets().getCurrentPresetName(), "Mine");
    }
}

// The current name is compared with the safe form, so deleting "A/B" while "A_B" is current resets
// it to "Default". Nothing is trimmed: "Tape Echo " with its trailing space is neither the factory
// preset, which would be refused, nor the current one.
TEST(DeletePreset, RemovesTheUserFileQuietlyAndResetsTheNameOnlyWhenItWasCurrent)
{
    const struct
    {
        const char* deleteAs;
        const char* fileName;
        const char* current;
        const char* currentAfter;
    } cases[] = {
        {"Mine", "Mine.json", "Mine", "Default"},
        {"Mine", "Mine.json", "Other", "Other"},
        {"A/B", "A_B.json", "A_B", "Default"},
        {"Tape Echo ", "Tape Echo .json", "Tape Echo", "Tape Echo"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.deleteAs);
        const FreshInstance instance;
        writeUserPreset(instance, c.fileName);
        writeUserPreset(instance, "Keep.json");
        instance.presets().setCurrentPresetName(c.current);

        const auto log = stderrOf([&] { EXPECT_TRUE(instance.presets().deletePresetByName(c.deleteAs)); });

        EXPECT_EQ(log, "");
        EXPECT_EQ(fileNamesIn(userFolder(instance.home)), std::vector<std::string>{"Keep.json"});
        EXPECT_EQ(instance.presets().getCurrentPresetName(), c.currentAfter);
    }
}

//==============================================================================
TEST(PresetStepping, FromAListedPresetStepsBothWaysWithWrapAround)
{
    const FreshInstance instance;
    writeUserPreset(instance, "zzz.json");
    const auto list = instance.presets().getPresetList();
    const auto n = list.size();
    ASSERT_EQ(n, 25);

    // With n = 25 the rows read {0, 1, 24}, {24, 0, 23} and {12, 13, 11}: both ends, where one
    // direction wraps, and a place in the middle, where neither does.
    const struct
    {
        int at;
        int next;
        int previous;
    } cases[] = {{0, 1, n - 1}, {n - 1, 0, n - 2}, {12, 13, 11}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(list[c.at]);
        instance.presets().setCurrentPresetName(list[c.at]);
        const auto valuesBefore = instance.value("time");

        const auto log = stderrOf(
            [&]
            {
                EXPECT_EQ(instance.presets().nextPresetName(), list[c.next]);
                EXPECT_EQ(instance.presets().previousPresetName(), list[c.previous]);
            });

        // The recorded index is the place of the current preset and not of the name handed back:
        // at 0, next answers entry 1 and the index is still 0. Asking both ways in turn therefore
        // moves nothing.
        EXPECT_EQ(instance.presets().getLastPresetIndex(), c.at);
        // Stepping only names a preset: nothing is loaded, nothing logged.
        EXPECT_EQ(log, "");
        EXPECT_EQ(instance.presets().getCurrentPresetName(), list[c.at]);
        EXPECT_EQ(instance.value("time"), valuesBefore);
    }
}

// The starting name "Default" is not a listed preset. An index of -1 means that no step has
// started from a listed one yet; both directions then answer entry 0, and asking leaves the -1 as
// it is.
TEST(PresetStepping, AnUnlistedNameWithNoHistoryStartsAtTheFirstEntryEitherWay)
{
    const FreshInstance instance;
    HostEventLog events(*instance.processor);
    const auto first = instance.presets().getPresetList()[0];

    EXPECT_EQ(instance.presets().nextPresetName(), first);
    EXPECT_EQ(instance.presets().previousPresetName(), first);
    EXPECT_EQ(instance.presets().getLastPresetIndex(), -1);
    EXPECT_EQ(instance.presets().getCurrentPresetName(), "Default");
    EXPECT_TRUE(events.empty());
}

// After the delete the current name is the unlisted "Default", so stepping falls back on the
// recorded index. Take A, Middle, B, C with index 1: the list shrinks to A, B, C, next answers C
// at 2 and previous answers A at 0.
TEST(PresetStepping, AfterDeletingTheCurrentPresetStepsFromWhereItWas)
{
    const FreshInstance instance;
    writeUserPreset(instance, "Middle.json");
    const auto before = instance.presets().getPresetList();
    const auto at = before.indexOf("Middle");
    // Rules out -1, which indexOf gives for a missing name, and 0, for which at - 1 further down
    // would lie outside the list.
    ASSERT_GT(at, 0);

    instance.presets().setCurrentPresetName("Middle");
    // Called for its side effect and not its answer: the index has to be recorded while "Middle"
    // is still in the list.
    instance.presets().nextPresetName();
    ASSERT_EQ(instance.presets().getLastPresetIndex(), at);
    ASSERT_TRUE(instance.presets().deletePresetByName("Middle"));
    ASSERT_EQ(instance.presets().getCurrentPresetName(), "Default");

    const auto after = instance.presets().getPresetList();
    // The entry that followed the deleted one now sits at its index.
    EXPECT_EQ(instance.presets().nextPresetName(), after[at + 1]);
    EXPECT_EQ(instance.presets().previousPresetName(), after[at - 1]);
    EXPECT_EQ(instance.presets().getLastPresetIndex(), at);
}

// With 25 names the step is recorded at 24. Deleting that entry leaves 0 to 23, so 24 is clamped
// to 23: next wraps to 0 and previous answers 22, which is n - 3.
TEST(PresetStepping, AHistoryPastTheEndOfAShorterListIsClampedToTheLastEntry)
{
    const FreshInstance instance;
    writeUserPreset(instance, "zzz last.json");
    const auto n = instance.presets().getPresetList().size();

    instance.presets().setCurrentPresetName("zzz last");
    instance.presets().previousPresetName();
    ASSERT_EQ(instance.presets().getLastPresetIndex(), n - 1);
    ASSERT_TRUE(instance.presets().deletePresetByName("zzz last"));

    const auto after = instance.presets().getPresetList();
    ASSERT_EQ(after.size(), n - 1);
    EXPECT_EQ(instance.presets().nextPresetName(), after[0]);
    EXPECT_EQ(instance.presets().previousPresetName(), after[n - 3]);
}

// In a list of one, both directions wrap to the same entry. An empty list has nothing to clamp to,
// so the current name comes back unchanged, whether or not such a preset ever existed.
TEST(PresetStepping, ASingleEntryIsItsOwnNeighbourAndAnEmptyListAnswersTheCurrentName)
{
    const FreshInstance instance;
    clearFolder(factoryFolder(instance.home));
    writeUserPreset(instance, "Only.json");
    instance.presets().setCurrentPresetName("Only");

    EXPECT_EQ(instance.presets().nextPresetName(), "Only");
    EXPECT_EQ(instance.presets().previousPresetName(), "Only");
    EXPECT_EQ(instance.presets().getLastPresetIndex(), 0);

    clearFolder(userFolder(instance.home));
    for (const auto* current : {"Only", "Something Else", ""})
    {
        SCOPED_TRACE(current);
        instance.presets().setCurrentPresetName(current);
        EXPECT_EQ(instance.presets().nextPresetName(), current);
        EXPECT_EQ(instance.presets().previousPresetName(), current);
    }
}
