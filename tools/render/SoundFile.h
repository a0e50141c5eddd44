#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

namespace wrenlow::render
{

struct SoundFileCloser
{
    void operator()(SNDFILE* file) const noexcept { sf_close(file); }
};

// An open libsndfile handle, closed when it goes.
using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileCloser>;

// The result of opening: the handle, or libsndfile's reason and error code.
struct OpenedSoundFile
{
    SoundFileHandle handle;
    int errorCode = SF_ERR_NO_ERROR;
    std::string reason; // one line, no trailing full stop
};

// Opens a file by path or by descriptor. libsndfile keeps the error of a
// failed open in one global for all threads, so opens take turns here, and
// the reason is read before the next one starts.
OpenedSoundFile openSoundFile(const std::string& path, int mode, SF_INFO& info);
OpenedSoundFile openSoundFile(int descriptor, int mode, SF_INFO& info);

} // namespace wrenlow::render
