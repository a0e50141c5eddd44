// The C allocator and the pthread lock functions, interposed for the program
// that links this file and counted while the calling thread is marked as the
// audio thread. Not for a program built with AddressSanitizer, which
// interposes the allocator itself.
#include "support/RealtimeCounters.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

// Each interposed function notes the call, then forwards it: allocations to glibc's own entry
// points declared here, locks to the next definition dlsym finds. A call counts only while its own
// thread's flag is up, which AudioThreadScope sees to. The totals are shared by all threads and
// can still be read after a scope ends, until the next one clears them.
extern "C"
{
    // Called by name rather than looked up, because dlsym may itself allocate and so re-enter
    // malloc below.
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
}

namespace
{
thread_local bool onAudioThread = false;
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

void noteAllocation() noexcept
{
    if (onAudioThread)
        allocations.fetch_add(1, std::memory_order_relaxed);
}

void noteLock() noexcept
{
    if (onAudioThread)
        locks.fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT skips this program's own definition; finding that one instead would make each wrapper
// call itself forever.
template <typename Fn> Fn realFunction(const char* name) noexcept
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace wrenlow::test
{
AudioThreadScope::AudioThreadScope()
{
    // Scopes don't nest: an inner one would clear the outer one's totals and, on ending, stop its
    // counting.
    allocations = 0;
    locks = 0;
    onAudioThread = true;
}

AudioThreadScope::~AudioThreadScope()
{
    onAudioThread = false;
}

int allocationsOnTheAudioThread() noexcept
{
    return allocations.load();
}

int locksOnTheAudioThread() noexcept
{
    return locks.load();
}
} // namespace wrenlow::test

extern "C"
{
    void* malloc(size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, size_t size)
    {
        // One call counts once, whether the block grows, shrinks or stays in place.
        noteAllocation();
        return __libc_realloc(pointer, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        *result = __libc_memalign(alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        static const auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
        noteLock();
        return real(mutex);
    }

    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        static const auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
        // Noted before the attempt, so a try that fails to get the lock counts too.
        noteLock();
        return real(mutex);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        static const auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
        noteLock();
        return real(lock);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        static const auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
        noteLock();
        return real(lock);
    }
}
