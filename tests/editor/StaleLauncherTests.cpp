// The launchers that crashed hosts left in JUCE's temporary folder go when a
// window opens; nothing else there is touched: not a launcher another
// instance has just written or is running, not a file that only looks like one.
#include "editor/StaleLaunchers.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wrenlow::test;

namespace
{
const juce::File realProgram{"/bin/sleep"}; // stands in for the launcher: it can be run

juce::File launcherIn(const juce::File& folder, const char* hex)
{
    return folder.getChildFile(juce::String("temp_") + hex + "_juce_linux_subprocess");
}

void writeCopy(const juce::File& file, const juce::MemoryBlock& bytes, bool old)
{
    ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    ASSERT_TRUE(file.setExecutePermission(true));
    if (old)
    {
        ASSERT_TRUE(file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(2)));
    }
}
} // namespace

TEST(StaleLaunchers, OnlyOldUnusedCopiesOfTheLauncherOwnedByThisUserGo)
{
    const TemporaryFolder folder{"wrenlow-launchers"};
    juce::MemoryBlock bytes;
    ASSERT_TRUE(realProgram.loadFileAsData(bytes));
    auto otherBytes = bytes;
    static_cast<char*>(otherBytes.getData())[otherBytes.getSize() - 1] ^= 1;

    const auto stale = launcherIn(folder.path(), "00c0ffee");
    const auto secondStale = launcherIn(folder.path(), "1");
    const auto justWritten = launcherIn(folder.path(), "0badf00d");
    const auto otherContent = launcherIn(folder.path(), "deadbeef");
    const auto running = launcherIn(folder.path(), "12345678");
    const auto otherName = folder.path().getChildFile("temp_00c0ffee_something_else");
    const auto link = launcherIn(folder.path(), "5ymb011c");
    writeCopy(stale, bytes, true);
    writeCopy(secondStale, bytes, true);
    writeCopy(justWritten, bytes, false);
    writeCopy(otherContent, otherBytes, true);
    writeCopy(running, bytes, true);
    writeCopy(otherName, bytes, true);
    ASSERT_TRUE(stale.createSymbolicLink(link, false));

    const auto program = running.getFullPathName().toStdString();
    char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("30"), nullptr};
    pid_t sleeper = 0;
    ASSERT_EQ(::posix_spawn(&sleeper, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    // Until the program has replaced the spawned child, it is not running yet.
    const juce::File exe{"/proc/" + juce::String(sleeper) + "/exe"};
    for (int i = 0; i < 200 && exe.getLinkedTarget() != running; ++i)
        juce::Thread::sleep(10);
    ASSERT_EQ(exe.getLinkedTarget(), running);

    // As root, a copy owned by someone else stays as well.
    juce::File foreign;
    if (::geteuid() == 0)
    {
        foreign = launcherIn(folder.path(), "f0e1d2c3");
        writeCopy(foreign, bytes, true);
        ASSERT_EQ(::lchown(foreign.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    }
    else
    {
        std::cout << "[ SKIPPED  ] the foreign owner's case: only root can give a file away\n";
    }

    const wrenlow::editor::StaleLauncherRemoval removal{folder.path(), bytes.getData(), bytes.getSize()};
    EXPECT_EQ(removal.run(), 2);

    EXPECT_FALSE(stale.exists());
    EXPECT_FALSE(secondStale.exists());
    for (const auto& kept : {justWritten, otherContent, running, otherName})
        EXPECT_TRUE(kept.existsAsFile()) << kept.getFileName();
    EXPECT_TRUE(link.isSymbolicLink());
    if (foreign != juce::File())
    {
        EXPECT_TRUE(foreign.existsAsFile());
    }

    // Once nothing runs it, it is a leftover like the others.
    ::kill(sleeper, SIGKILL);
    ::waitpid(sleeper, nullptr, 0);
    EXPECT_EQ(removal.run(), 1);
    EXPECT_FALSE(running.exists());
}
