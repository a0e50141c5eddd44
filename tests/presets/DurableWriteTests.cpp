// Preset and marker writes that cannot fail halfway: on a read-only folder, a
// full disk or a folder standing where the file should be, the old file stays
// whole, no temporary file is left, and the call fails at once with a log line.
// Two processes saving the same name leave one complete preset, never a mix.
#include "PresetTestSupport.h"
#include "support/JuceComplaints.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include <sys/mount.h>
#include <unistd.h>

using namespace wrenlow::test;

namespace
{
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// A small tmpfs mounted over a folder for as long as this lives (root only).
class TinyDisk
{
public:
    TinyDisk(const juce::File& where, const char* size) : folder(where)
    {
        const auto options = juce::String("size=") + size + ",mode=0755";
        mounted = ::mount("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) == 0;
        error = mounted ? 0 : errno;
    }

    ~TinyDisk()
    {
        if (mounted)
            ::umount2(folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool isMounted() const noexcept { return mounted; }
    std::string why() const { return std::strerror(error); }

    bool makeReadOnly() const
    {
        return ::mount(nullptr, folder.getFullPathName().toRawUTF8(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
    }

    // Writes filler until the disk refuses more.
    void fill() const
    {
        juce::FileOutputStream out(folder.getChildFile("filler"));
        const juce::HeapBlock<char> block(4096, true);
        while (out.write(block, 4096) && out.getStatus().wasOk())
            out.flush();
    }

private:
    juce::File folder;
    bool mounted = false;
    int error = 0;
};

std::vector<std::string> temporaryFilesIn(const juce::File& folder)
{
    std::vector<std::string> found;
    for (const auto& name : fileNamesIn(folder))
        if (name.rfind(".wrenlow-", 0) == 0)
            found.push_back(name);
    return found;
}

template <typename Callable> double secondsFor(Callable&& callable)
{
    const auto start = std::chrono::steady_clock::now();
    callable();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// JUCE's own replacement retried for about half a second per file; a failure
// here must come back well before that.
constexpr double atOnce = 0.25;
} // namespace

//==============================================================================
TEST(DurableWrite, AFailedSaveKeepsTheOldFileLeavesNoTemporaryFileAndFailsAtOnceWithALogLine)
{
    const juce::String oldText = R"({"parameters": {"feedback": 0.125}})";

    struct Case
    {
        const char* what;
        // Prepares the User folder holding "Mine.json" so that writing fails;
        // returns why it cannot, to skip.
        std::function<std::optional<std::string>(const juce::File& user, std::unique_ptr<TinyDisk>& disk)> make;
    };
    const Case cases[] = {
        {"a read-only folder",
         [&](const juce::File& user, std::unique_ptr<TinyDisk>& disk) -> std::optional<std::string>
         {
             // Root writes through permissions: a read-only mount stops it too.
             if (!runningAsRoot())
             {
                 writeText(user.getChildFile("Mine.json"), oldText);
                 user.setReadOnly(true);
                 return std::nullopt;
             }
             disk = std::make_unique<TinyDisk>(user, "64k");
             if (!disk->isMounted())
                 return "cannot mount a tmpfs: " + disk->why();
             writeText(user.getChildFile("Mine.json"), oldText);
             if (!disk->makeReadOnly())
                 return std::string("cannot remount read-only");
             return std::nullopt;
         }},
        {"a full disk",
         [&](const juce::File& user, std::unique_ptr<TinyDisk>& disk) -> std::optional<std::string>
         {
             if (!runningAsRoot())
                 return std::string("filling a disk needs a tmpfs, which needs root");
             disk = std::make_unique<TinyDisk>(user, "64k");
             if (!disk->isMounted())
                 return "cannot mount a tmpfs: " + disk->why();
             writeText(user.getChildFile("Mine.json"), oldText);
             disk->fill();
             return std::nullopt;
         }},
        {"a folder where the file should be",
         [&](const juce::File& user, std::unique_ptr<TinyDisk>&) -> std::optional<std::string>
         {
             // Not empty, so that not even root can rename a file over it.
             writeText(user.getChildFile("Mine.json").getChildFile("inside"), oldText);
             return std::nullopt;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const FreshInstance instance;
        const auto user = userFolder(instance.home);
        std::unique_ptr<TinyDisk> disk;
        if (const auto reason = c.make(user, disk))
        {
            std::cout << "[ SKIPPED  ] " << c.what << ": " << *reason << '\n';
            continue;
        }
        const auto target = user.getChildFile("Mine.json");
        const auto before = target.isDirectory() ? bytesOf(target.getChildFile("inside")) : bytesOf(target);
        instance.presets().setCurrentPresetName("Before");
        instance.setPlain("feedback", 90.0f);

        std::string log;
        const auto seconds =
            secondsFor([&] { log = stderrOf([&] { EXPECT_FALSE(instance.presets().savePreset("Mine")); }); });

        EXPECT_EQ(log.rfind("[PresetManager] Could not write " + target.getFullPathName().toStdString() + ": ", 0),
                  0u)
            << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_LT(seconds, atOnce);
        EXPECT_EQ(target.isDirectory() ? bytesOf(target.getChildFile("inside")) : bytesOf(target), before);
        EXPECT_EQ(temporaryFilesIn(user), std::vector<std::string>{});
        EXPECT_EQ(instance.presets().getCurrentPresetName(), "Before");

        user.setReadOnly(false);
    }
}

//==============================================================================
// Two processes save the same name over and over with different values while
// this one reads the file: every read is the whole preset of one of them.
TEST(DurableWrite, TwoProcessesSavingTheSameNameLeaveOneWholePresetAtEveryMoment)
{
    const FreshInstance instance; // the home, with its factory presets installed
    const auto user = userFolder(instance.home);
    const auto file = user.getChildFile("Shared.json");
    const juce::File saver{WRENLOW_PRESET_SAVER};
    ASSERT_TRUE(saver.existsAsFile()) << WRENLOW_PRESET_SAVER;

    constexpr int saves = 150;
    juce::ChildProcess first, second;
    ASSERT_TRUE(first.start(juce::StringArray{saver.getFullPathName(), "Shared", "0.25", juce::String(saves)}));
    ASSERT_TRUE(second.start(juce::StringArray{saver.getFullPathName(), "Shared", "0.75", juce::String(saves)}));

    int reads = 0;
    std::set<std::string> texts;
    while (first.isRunning() || second.isRunning())
    {
        if (file.exists())
        {
            ++reads;
            texts.insert(rawBytesOf(file));
        }
    }
    for (auto* saverProcess : {&first, &second})
    {
        const auto output = saverProcess->readAllProcessOutput();
        EXPECT_EQ(saverProcess->getExitCode(), 0u) << output;
        expectNoJuceComplaints(output, "wrenlow-preset-saver");
    }

    // Each saver wrote its values once under a name of their own first.
    const std::set<std::string> whole{rawBytesOf(user.getChildFile("Shared 0.25.json")),
                                      rawBytesOf(user.getChildFile("Shared 0.75.json"))};
    ASSERT_EQ(whole.size(), 2u);
    ASSERT_FALSE(whole.count(""));
    texts.insert(rawBytesOf(file));
    for (const auto& text : texts)
        EXPECT_TRUE(whole.count(text)) << "neither save whole: " << text;
    EXPECT_GT(reads, 0);
    EXPECT_EQ(temporaryFilesIn(user), std::vector<std::string>{});
    std::cout << reads << " reads while both saved " << saves << " times, " << texts.size()
              << " different texts seen\n";
}
