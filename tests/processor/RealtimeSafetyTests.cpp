// Proves that processing allocates nothing and takes no lock: the C allocator
// and the pthread lock functions are interposed for this program and counted
// while the calling thread is marked as the audio thread.
#include "support/ProcessorRig.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

// glibc's own allocator entry points. The replacements below forward to these rather than look up
// malloc with dlsym, which may itself allocate and so recurse.
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
}

namespace
{
// One flag per thread, so what other threads allocate or lock while a scope is open is not
// counted.
thread_local bool onAudioThread = false;
std::atomic<int> allocations{0};
std::atomic<int> locks{0};

// Runs inside the allocator, so it must not allocate or lock. Relaxed order is enough, as the
// counter orders no other data.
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

// RTLD_NEXT skips this program's own definition and finds the next one in search order; a plain
// lookup could return the wrapper and make it call itself.
template <typename Fn> Fn realFunction(const char* name) noexcept
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Zeroes the counters, then raises the flag; the destructor lowers the flag but keeps the counts,
// so they can be read after the scope closes. Scopes must not nest: an inner one would wipe the
// outer's counts and end its marking early.
struct AudioThreadScope
{
    AudioThreadScope()
    {
        allocations = 0;
        locks = 0;
        onAudioThread = true;
    }
    ~AudioThreadScope() { onAudioThread = false; }
};
} // namespace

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
        noteAllocation();
        return __libc_realloc(pointer, size);
    }

    // free is not replaced: memory from the __libc_ functions goes back through the ordinary free,
    // and releases are not counted.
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

using namespace wrenlow::test;

// Shows that the interposition works; without this, the zeros in the next test could mean merely
// that nothing was being counted.
TEST(RealtimeSafety, TheCountersSeeAllocationsAndLocks)
{
    juce::CriticalSection section;
    std::mutex mutex;
    {
        const AudioThreadScope scope;
        auto* block = new std::vector<float>(1000);
        delete block;
        section.enter();
        section.exit();
        mutex.lock();
        mutex.unlock();
    }
    // The vector object and its 1000 floats make two allocations; the library may add more. The
    // two locks are one enter() and one lock(), as unlocking is not counted.
    EXPECT_GE(allocations.load(), 2);
    EXPECT_EQ(locks.load(), 2);
}

TEST(RealtimeSafety, ProcessingAllocatesNothingAndTakesNoLock)
{
    for (const int channels : {1, 2})
    {
        ProcessorRig rig(channels, 48000.0, 512);
        FixedTempoPlayHead head(128.0);
        rig.processor.setPlayHead(&head);
        rig.set("sync", 1.0f);
        rig.set("spread", 60.0f);
        rig.set("mod", 70.0f);
        rig.set("feedback", 80.0f);

        juce::AudioBuffer<float> buffer(channels, 512);
        juce::MidiBuffer midi;
        for (int block = 0; block < 200; ++block)
        {
            // Automation arrives from another thread between blocks.
            rig.set("division", static_cast<float>(block % 12));
            rig.set("wet", static_cast<float>(block % 100));
            rig.set("sync", block % 50 < 25 ? 1.0f : 0.0f);
            rig.set("bypass", block % 40 < 20 ? 0.0f : 1.0f);
            for (int c = 0; c < channels; ++c)
                buffer.getWritePointer(c)[block % 512] = 0.5f;

            {
                const AudioThreadScope scope;
                // Blocks 3, 10, 17 and so on take the host's bypass call, so both entry points are
                // measured.
                if (block % 7 == 3)
                    rig.processor.processBlockBypassed(buffer, midi);
                else
                    rig.processor.processBlock(buffer, midi);
                rig.processor.getTailLengthSeconds();
            }
            // Checked per block, because the next scope zeroes the counters.
            ASSERT_EQ(allocations.load(), 0) << "block " << block;
            ASSERT_EQ(locks.load(), 0) << "block " << block;
        }
        // The play head is declared after the rig and so destroyed before it; the processor must
        // let go of the pointer first.
        rig.processor.setPlayHead(nullptr);
    }
}
