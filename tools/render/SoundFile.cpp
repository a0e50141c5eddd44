/*
 * Opens sound files through libsndfile one at a time: both openSoundFile() forms pass their open
 * call to openLocked(), which holds its mutex until a failure's code and text are copied into the
 * result.
 */
#include "SoundFile.h"

#include <mutex>

namespace wrenlow::render
{

namespace
{
std::mutex openLock;

template <typename Open> OpenedSoundFile openLocked(Open&& open)
{
    const std::lock_guard<std::mutex> lock(openLock);

    OpenedSoundFile result;
    result.handle.reset(open());
    if (result.handle == nullptr)
    {
        result.errorCode = sf_error(nullptr);
        result.reason = sf_strerror(nullptr);
        // "System error : No such file or directory." reads better without its label.
        if (const std::string label = "System error : "; result.reason.rfind(label, 0) == 0)
            result.reason.erase(0, label.size());
        while (!result.reason.empty() &&
               (result.reason.back() == '.' || result.reason.back() == '\n' || result.reason.back() == ' '))
            result.reason.pop_back();
    }
    return result;
}
} // namespace

OpenedSoundFile openSoundFile(const std::string& path, int mode, SF_INFO& info)
{
    return openLocked([&] { return sf_open(path.c_str(), mode, &info); });
}

OpenedSoundFile openSoundFile(int descriptor, int mode, SF_INFO& info)
{
    // SF_TRUE gives the descriptor to the handle: sf_close() closes it too, so the caller must not
    // close it after a successful open.
    return openLocked([&] { return sf_open_fd(descriptor, mode, &info, SF_TRUE); });
}

} // namespace wrenlow::render
