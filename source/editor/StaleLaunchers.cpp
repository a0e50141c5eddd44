/*
 * Deletes leftover launcher files from a folder once they pass a chain of tests, each of which can
 * only spare a file. Names are matched first, then come file status, age and the set of running
 * programs, and the full content is read last because it costs the most. The editor calls this
 * before it creates its web view.
 */
#include "editor/StaleLaunchers.h"

#include <juce_events/juce_events.h>

#include <cstring>
#include <set>
#include <string>

#if JUCE_LINUX || JUCE_BSD
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if (JUCE_LINUX || JUCE_BSD) && JUCE_USE_EXTERNAL_TEMPORARY_SUBPROCESS
#include "juce_LinuxSubprocessHelperBinaryData.h"
#endif

namespace wrenlow::editor
{
namespace
{
#if JUCE_LINUX || JUCE_BSD
// Every program that a process of this machine is running, as far as this
// user may see.
std::set<std::string> runningPrograms()
{
    std::set<std::string> programs;
    if (auto* proc = ::opendir("/proc"))
    {
        while (const auto* entry = ::readdir(proc))
        {
            // Process directories in /proc are named by number, such as "1234"; entries such as
            // "meminfo" are passed over.
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            char target[4096];
            const auto link = std::string("/proc/") + entry->d_name + "/exe";
            const auto length = ::readlink(link.c_str(), target, sizeof(target) - 1);
            // Reading the link fails for a process that has ended meanwhile or that this user may
            // not inspect. On success readlink adds no terminating null, so the length has to
            // bound the text.
            if (length <= 0)
                continue;
            std::string program(target, static_cast<size_t>(length));
            // A program deleted while it runs reads "<path> (deleted)".
            if (const auto suffix = std::string(" (deleted)");
                program.size() > suffix.size() && program.compare(program.size() - suffix.size(), suffix.size(), suffix) == 0)
                program.resize(program.size() - suffix.size());
            programs.insert(std::move(program));
        }
        ::closedir(proc);
    }
    return programs;
}
#endif
} // namespace

int StaleLauncherRemoval::run() const
{
#if JUCE_LINUX || JUCE_BSD
    const auto candidates = folder.findChildFiles(juce::File::findFiles, false, "temp_*_juce_linux_subprocess");
    if (candidates.isEmpty() || launcherBytes == nullptr)
        return 0;

    const auto now = ::time(nullptr);
    const auto running = runningPrograms();
    int removed = 0;
    for (const auto& file : candidates)
    {
        const auto path = file.getFullPathName().toStdString();
        struct stat info{};
        // lstat does not follow symbolic links, so a link with a matching name fails the regular
        // file test. With a minimum age of 60, a file written 59 seconds ago stays and one written
        // 60 seconds ago goes on to the next test; a time in the future gives a negative age and
        // stays too.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
            static_cast<size_t>(info.st_size) != launcherSize || now - info.st_mtime < minimumAge.count() ||
            running.count(path) != 0)
            continue;

        juce::MemoryBlock content;
        // The size is compared again after loading, as the file may have changed since lstat and
        // memcmp must not read past the block.
        if (!file.loadFileAsData(content) || content.getSize() != launcherSize ||
            std::memcmp(content.getData(), launcherBytes, launcherSize) != 0)
            continue;

        if (file.deleteFile())
            ++removed;
    }
    return removed;
#else
    return 0;
#endif
}

int removeStaleWebViewLaunchers()
{
#if (JUCE_LINUX || JUCE_BSD) && JUCE_USE_EXTERNAL_TEMPORARY_SUBPROCESS
    if (juce::JUCEApplicationBase::isStandaloneApp())
        return 0;
    return StaleLauncherRemoval{juce::File::getSpecialLocation(juce::File::tempDirectory),
                                LinuxSubprocessHelperBinaryData::juce_linux_subprocess_helper,
                                static_cast<size_t>(LinuxSubprocessHelperBinaryData::juce_linux_subprocess_helperSize)}
        .run();
#else
    return 0;
#endif
}

} // namespace wrenlow::editor
