/*
 * Hands out media samples from a fixed set of buffers cut from one memory block. The order of
 * calls is SetProperties, Commit, then GetBuffer; a sample leaves the idle list for its holder,
 * and its last Release leads to ReleaseBuffer, which puts it back and wakes waiters. A sample in
 * use holds a reference to the allocator, so allocator and memory outlive it. Idle samples hold
 * none, since that cycle would keep the allocator alive for good. One lock guards the allocator's
 * own state.
 */
#include "SlimAllocator.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "MediaTypeRecord.h"
#include "SingleInterfaceObject.h"
#include "SlimSync.h"

using Microsoft::WRL::ComPtr;

namespace {

class SlimAllocator;

// One buffer, owned by its allocator: its last Release gives it back rather than deleting it.
// Only the thread holding it uses it, so its fields need no lock.
class SlimSample final : public SingleInterfaceObject<IMediaSample, IID_IMediaSample> {
public:
    SlimSample(SlimAllocator* owner, BYTE* data, LONG size) : owner(owner), data(data), size(size)
    {
    }
    ~SlimSample() override { FreeAllocatedType(type); }

    // Fresh for the next holder, with its one reference; until it is back it keeps its allocator
    // alive through allocatorReference.
    void HandOut(ComPtr<IMemAllocator> allocatorReference)
    {
        RestartReferences();
        // The slot has been empty since TakeBack, so the swap just moves the reference in.
        keptAllocator.Swap(allocatorReference);
        // The whole buffer counts as data until the holder sets a length. The resets below keep
        // the last holder's times, flags and type from reaching the next one.
        actual = size;
        timeSet = stopTimeSet = mediaTimeSet = false;
        syncPoint = preroll = discontinuity = false;
        FreeAllocatedType(type);
        // Without this the destructor or the next holder's SetMediaType would free the same type
        // again.
        type = nullptr;
    }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = data;
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return size; }

    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override
    {
        if (!timeSet) {
            return VFW_E_SAMPLE_TIME_NOT_SET;
        }
        if (start == nullptr || end == nullptr) {
            return E_POINTER;
        }
        *start = startTime;
        *end = stopTimeSet ? stopTime : startTime + 1;
        // With only a start set, the end reads one unit later and the success code says so: a
        // start of 500 gives 500 and 501.
        return stopTimeSet ? S_OK : VFW_S_NO_STOP_TIME;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override
    {
        // No start clears both times.
        timeSet = start != nullptr;
        // An end passed without a start is ignored.
        stopTimeSet = timeSet && end != nullptr;
        startTime = timeSet ? *start : 0;
        stopTime = stopTimeSet ? *end : 0;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return syncPoint ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL value) override
    {
        syncPoint = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return preroll ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL value) override
    {
        preroll = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return discontinuity ? S_OK : S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL value) override
    {
        discontinuity = value != FALSE;
        return S_OK;
    }

    LONG STDMETHODCALLTYPE GetActualDataLength() override { return actual; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG length) override
    {
        // The buffers lie side by side in one block, so a length beyond the size would reach into
        // a neighbour.
        if (length < 0 || length > size) {
            return VFW_E_BUFFER_OVERFLOW;
        }
        actual = length;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // S_FALSE with a null type tells the caller that the format has not changed.
        if (type == nullptr) {
            return S_FALSE;
        }
        return CopyAllocated(type, out);
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE* newType) override
    {
        AM_MEDIA_TYPE* copy = nullptr;
        if (newType != nullptr) {
            // Copied before the old type is freed, so that a failed copy leaves the sample as it
            // was.
            const HRESULT result = CopyAllocated(newType, &copy);
            if (FAILED(result)) {
                return result;
            }
        }
        FreeAllocatedType(type);
        type = copy;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG* start, LONGLONG* end) override
    {
        if (!mediaTimeSet) {
            return VFW_E_MEDIA_TIME_NOT_SET;
        }
        if (start == nullptr || end == nullptr) {
            return E_POINTER;
        }
        *start = mediaStart;
        *end = mediaEnd;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG* start, LONGLONG* end) override
    {
        // Unlike SetTime, this needs both ends: a start alone clears the media time too.
        if (start == nullptr || end == nullptr) {
            mediaTimeSet = false;
            return S_OK;
        }
        mediaTimeSet = true;
        mediaStart = *start;
        mediaEnd = *end;
        return S_OK;
    }

    // Back with its allocator: the reference it kept goes to the caller.
    ComPtr<IMemAllocator> TakeBack()
    {
        // The reference is handed on rather than released here, because ReleaseBuffer calls this
        // under the allocator's lock and the release could destroy that allocator.
        ComPtr<IMemAllocator> kept;
        kept.Swap(keptAllocator);
        return kept;
    }

private:
    void LastReferenceGone() override;

    // A deep copy in task memory, as a caller frees it.
    static HRESULT CopyAllocated(const AM_MEDIA_TYPE* source, AM_MEDIA_TYPE** out)
    {
        auto* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
        if (copy == nullptr) {
            return E_OUTOFMEMORY;
        }
        const HRESULT result = CopyType(copy, source);
        if (FAILED(result)) {
            FreeAllocatedType(copy);
            return result;
        }
        *out = copy;
        return S_OK;
    }

    // Not a counted reference: the allocator owns its samples and so outlives them.
    SlimAllocator* const owner;
    ComPtr<IMemAllocator> keptAllocator; // while handed out
    BYTE* const data;
    const LONG size;
    LONG actual = 0;
    bool timeSet = false;
    bool stopTimeSet = false;
    REFERENCE_TIME startTime = 0;
    REFERENCE_TIME stopTime = 0;
    bool mediaTimeSet = false;
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    bool syncPoint = false;
    bool preroll = false;
    bool discontinuity = false;
    AM_MEDIA_TYPE* type = nullptr;
};

// Allocator whose buffers and samples are built once and reused. After a build, the idle samples
// and the outstanding count together make up all the samples, and the shape cannot change while
// any is out.
class SlimAllocator final : public SingleInterfaceObject<IMemAllocator, IID_IMemAllocator> {
public:
    explicit SlimAllocator(LONG leastBuffers) : minimumBuffers(leastBuffers) {}

    HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                            ALLOCATOR_PROPERTIES* actual) override
    {
        if (request == nullptr || actual == nullptr) {
            return E_POINTER;
        }
        const ALLOCATOR_PROPERTIES asked = *request;
        // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23
        // is 16 and is refused.
        if (asked.cbAlign <= 0 || (asked.cbAlign & (asked.cbAlign - 1)) != 0) {
            return VFW_E_BADALIGN;
        }
        if (asked.cBuffers < 0 || asked.cbBuffer < 0 || asked.cbPrefix < 0) {
            return E_INVALIDARG;
        }
        std::lock_guard<SlimMutex> guard(lock);
        if (committed) {
            return VFW_E_ALREADY_COMMITTED;
        }
        // Decommit does not wait for buffers in use, so this needs its own test: a new shape would
        // make Commit replace samples that someone still holds.
        if (outstanding > 0) {
            return VFW_E_BUFFERS_OUTSTANDING;
        }
        properties = asked;
        // Raised to the minimum, and the caller learns of it through actual: 2 asked with a
        // minimum of 4 gives 4.
        properties.cBuffers = std::max(asked.cBuffers, minimumBuffers);
        propertiesSet = true;
        *actual = properties;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        std::lock_guard<SlimMutex> guard(lock);
        *out = properties;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Commit() override
    {
        std::lock_guard<SlimMutex> guard(lock);
        if (!propertiesSet) {
            return VFW_E_SIZENOTSET;
        }
        if (committed) {
            return S_OK;
        }
        // Properties change only with every buffer back (SetProperties), so the memory of an
        // earlier commit is either right or unused.
        if (!memory || !SameShape(built, properties)) {
            // A failed build leaves the earlier samples and memory in place and the allocator
            // uncommitted.
            const HRESULT result = Build();
            if (FAILED(result)) {
                return result;
            }
        }
        // Buffers may still be out from before a Decommit. With the shape unchanged they belong to
        // the same set and become idle when they return.
        committed = true;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Decommit() override
    {
        {
            std::lock_guard<SlimMutex> guard(lock);
            // Memory and samples stay for the next Commit, and buffers in use remain valid.
            // Threads waiting in GetBuffer wake and return VFW_E_NOT_COMMITTED.
            committed = false;
        }
        changed.NotifyAll();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** out, REFERENCE_TIME*, REFERENCE_TIME*,
                                        DWORD flags) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        SlimSample* sample = nullptr;
        {
            std::unique_lock<SlimMutex> guard(lock);
            changed.Wait(guard, [this, flags] {
                return !committed || !idle.empty() || (flags & AM_GBF_NOWAIT) != 0;
            });
            // Tested first, so a decommitted allocator gives out nothing even when buffers are
            // idle.
            if (!committed) {
                return VFW_E_NOT_COMMITTED;
            }
            // The wait ends with no idle buffer only when the caller asked not to wait.
            if (idle.empty()) {
                return VFW_E_TIMEOUT;
            }
            // The buffer returned last goes out first, as its memory is the likeliest to be in the
            // cache still.
            sample = idle.back();
            idle.pop_back();
            ++outstanding;
        }
        // Done without the lock: the sample is off the idle list, so no other thread can be given
        // it.
        sample->HandOut(ComPtr<IMemAllocator>(this));
        *out = sample;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* returned) override
    {
        // Declared outside the locked block so that it is released after the unlock; the last
        // reference would otherwise destroy the mutex while it is held.
        ComPtr<IMemAllocator> bufferReference;
        {
            std::lock_guard<SlimMutex> guard(lock);
            SlimSample* const sample = Outstanding(returned);
            // A foreign sample, or one that is already idle, must not enter the list, or two
            // holders could share one buffer.
            if (sample == nullptr) {
                return E_INVALIDARG;
            }
            bufferReference.Swap(sample->TakeBack());
            idle.push_back(sample);
            --outstanding;
        }
        changed.NotifyAll();
        // The buffer's reference goes last, possibly with this allocator (and the buffer):
        // nothing of either is touched after it.
        return S_OK;
    }

private:
    static bool SameShape(const ALLOCATOR_PROPERTIES& a, const ALLOCATOR_PROPERTIES& b)
    {
        return a.cBuffers == b.cBuffers && a.cbBuffer == b.cbBuffer && a.cbAlign == b.cbAlign &&
               a.cbPrefix == b.cbPrefix;
    }

    // One block for all buffers; each one's prefix starts on the alignment, as the platform's.
    HRESULT Build()
    {
        const std::uint64_t align = static_cast<std::uint64_t>(properties.cbAlign);
        const std::uint64_t span = static_cast<std::uint64_t>(properties.cbPrefix) +
                                   static_cast<std::uint64_t>(properties.cbBuffer);
        // Rounds up to the alignment: a span of 1000 at alignment 16 gives 1015 / 16 = 63, times
        // 16 = 1008.
        const std::uint64_t stride = (span + align - 1) / align * align;
        const std::uint64_t count = static_cast<std::uint64_t>(properties.cBuffers);
        const std::uint64_t blockAlign = align > 16 ? align : 16;
        // The zero test comes first because the limit divides by stride. The limit keeps count *
        // stride + blockAlign from overflowing, so the block is never smaller than the buffers
        // laid out in it.
        if (stride == 0 || count == 0 ||
            count > (std::numeric_limits<std::size_t>::max() / 2 - blockAlign) / stride) {
            return E_OUTOFMEMORY;
        }
        const std::size_t bytes = static_cast<std::size_t>(count * stride + blockAlign);
        std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes]);
        std::vector<std::unique_ptr<SlimSample>> made;
        std::vector<SlimSample*> madeIdle;
        if (!block) {
            return E_OUTOFMEMORY;
        }
        try {
            made.reserve(static_cast<std::size_t>(count));
            // This capacity goes to idle with the move below. As idle never holds more than count
            // samples, the push_back in ReleaseBuffer does not allocate and cannot throw.
            madeIdle.reserve(static_cast<std::size_t>(count));
            const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block.get());
            // Moves up to the next aligned address: a start 8 bytes past a multiple of 16 moves by
            // 8, an aligned one by 0. The extra blockAlign bytes in the block cover the shift.
            BYTE* const first = block.get() + static_cast<std::size_t>(
                                                  (blockAlign - start % blockAlign) % blockAlign);
            for (std::uint64_t i = 0; i < count; ++i) {
                // The holder's pointer comes after the prefix, so the prefix bytes lie directly
                // before it.
                BYTE* const data = first + static_cast<std::size_t>(i * stride) +
                                   static_cast<std::size_t>(properties.cbPrefix);
                made.push_back(std::make_unique<SlimSample>(this, data, properties.cbBuffer));
                madeIdle.push_back(made.back().get());
            }
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // Whatever can fail is done by now. These moves replace the old set as a whole, under the
        // lock that Commit holds.
        samples = std::move(made);
        idle = std::move(madeIdle);
        memory = std::move(block);
        built = properties;
        return S_OK;
    }

    // One of this allocator's buffers that is handed out; null for any other sample.
    SlimSample* Outstanding(IMediaSample* sample) const
    {
        for (const auto& own : samples) {
            // Only the addresses are compared, so a foreign pointer is never called through.
            if (static_cast<IMediaSample*>(own.get()) == sample) {
                const bool isIdle = std::find(idle.begin(), idle.end(), own.get()) != idle.end();
                return isIdle ? nullptr : own.get();
            }
        }
        return nullptr;
    }

    const LONG minimumBuffers;
    SlimMutex lock;
    SlimCondition changed;
    // What was last agreed on; built below is the shape the present memory has, and Commit
    // compares the two.
    ALLOCATOR_PROPERTIES properties = {0, 0, 0, 0};
    bool propertiesSet = false;
    bool committed = false;
    ALLOCATOR_PROPERTIES built = {0, 0, 0, 0};
    std::unique_ptr<BYTE[]> memory;
    std::vector<std::unique_ptr<SlimSample>> samples;
    std::vector<SlimSample*> idle;
    LONG outstanding = 0;
};

void SlimSample::LastReferenceGone()
{
    // Defined after SlimAllocator, whose ReleaseBuffer it needs. That call may destroy the
    // allocator and this sample with it, so nothing may follow it here.
    owner->ReleaseBuffer(this);
}

} // namespace

HRESULT CreateSlimAllocator(IMemAllocator** out, LONG minimumBuffers)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = new (std::nothrow) SlimAllocator(minimumBuffers);
    // The new allocator has no properties yet, so Commit fails until SetProperties has succeeded.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
