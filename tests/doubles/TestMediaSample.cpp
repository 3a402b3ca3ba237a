/*
 * Implements a reference-counted media sample in ordinary memory that carries 16-bit values and
 * their times. The byte buffer gives the sample's size, while actualLength says how much of it
 * counts as data, and Values reads back only that part. A three-way state records whether no time,
 * only a start or both times are set, and it decides what GetTime answers. Apart from the atomic
 * reference count, nothing here is locked, so a test must not change a sample while another thread
 * is using it.
 */
#include "TestMediaSample.h"

#include <vfwmsgs.h>

#include <cstring>

Microsoft::WRL::ComPtr<TestMediaSample> TestMediaSample::Create(long capacity)
{
    // Not ComPtr::Attach: this toolchain's Attach adds a reference of its own.
    TestMediaSample* const created = new TestMediaSample(capacity);
    // The object is born with a count of 1 and this constructor raises it to 2; the Release below
    // drops the creator's share and leaves 1. Releasing before the ComPtr holds the object would
    // delete it.
    Microsoft::WRL::ComPtr<TestMediaSample> sample(created);
    created->Release();
    return sample;
}

Microsoft::WRL::ComPtr<TestMediaSample>
TestMediaSample::WithValues(const std::vector<int16_t>& values, REFERENCE_TIME start,
                            REFERENCE_TIME end)
{
    // Sized to fit exactly, three values giving 6 bytes, so SetValues has no need to resize.
    auto sample = Create(static_cast<long>(values.size() * sizeof(int16_t)));
    sample->SetValues(values);
    sample->SetTimesDirectly(start, end);
    return sample;
}

// The buffer starts zero-filled. A negative capacity is not allowed, because the cast would turn
// it into an enormous size.
TestMediaSample::TestMediaSample(long capacity) : buffer(static_cast<size_t>(capacity)) {}

void TestMediaSample::SetValues(const std::vector<int16_t>& values)
{
    const size_t bytes = values.size() * sizeof(int16_t);
    // The buffer grows but never shrinks: with a capacity of 8 bytes, two values keep the size at
    // 8 and set the length to 4, while five values grow it to 10. Growing can move the memory,
    // which invalidates pointers handed out earlier by GetPointer.
    if (buffer.size() < bytes) {
        buffer.resize(bytes);
    }
    // Empty vectors may return null from data(), which memcpy must not be given even for zero
    // bytes.
    if (bytes > 0) {
        std::memcpy(buffer.data(), values.data(), bytes);
    }
    actualLength = static_cast<long>(bytes);
}

void TestMediaSample::SetTimesDirectly(REFERENCE_TIME start, REFERENCE_TIME end)
{
    times = Times::Both;
    startTime = start;
    endTime = end;
}

void TestMediaSample::SetStartTimeOnly(REFERENCE_TIME start)
{
    // endTime keeps its old value, which does no harm because GetTime ignores it in this state.
    times = Times::StartOnly;
    startTime = start;
}

void TestMediaSample::ClearTimes()
{
    times = Times::None;
}

std::vector<int16_t> TestMediaSample::Values() const
{
    // The division drops an odd last byte: an actual length of 5 gives two values.
    std::vector<int16_t> values(static_cast<size_t>(actualLength) / sizeof(int16_t));
    if (!values.empty()) {
        std::memcpy(values.data(), buffer.data(), values.size() * sizeof(int16_t));
    }
    return values;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::QueryInterface(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    // Only these two interfaces are offered, so a caller that asks for IMediaSample2 must be able
    // to fall back to IMediaSample.
    if (iid == IID_IUnknown || iid == IID_IMediaSample) {
        *out = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TestMediaSample::AddRef()
{
    return ++referenceCount;
}

ULONG STDMETHODCALLTYPE TestMediaSample::Release()
{
    // Kept in a local because the member no longer exists after the delete. The atomic decrement
    // lets just one caller see zero.
    const ULONG remaining = --referenceCount;
    if (remaining == 0) {
        delete this;
    }
    return remaining;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::GetPointer(BYTE** data)
{
    if (!data) {
        return E_POINTER;
    }
    if (failGetPointer) {
        *data = nullptr;
        return E_FAIL;
    }
    *data = buffer.data();
    return S_OK;
}

long STDMETHODCALLTYPE TestMediaSample::GetSize()
{
    // Runs before the size is read, so a change the hook makes to the sample shows in the answer.
    if (getSizeHook) {
        getSizeHook();
    }
    return static_cast<long>(buffer.size());
}

HRESULT STDMETHODCALLTYPE TestMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    // Runs ahead of the null checks and of the time state, so the hook fires even for a call that
    // then fails, and times it sets are the ones reported.
    if (getTimeHook) {
        getTimeHook();
    }
    if (!start || !end) {
        return E_POINTER;
    }
    switch (times) {
    // The caller's variables are left untouched when there are no times.
    case Times::None:
        return VFW_E_SAMPLE_TIME_NOT_SET;
    // An end is still written, one unit after the start: a start of 100 gives 100 to 101. The
    // success code tells the caller that this end was never set.
    case Times::StartOnly:
        *start = startTime;
        *end = startTime + 1;
        return VFW_S_NO_STOP_TIME;
    case Times::Both:
        break;
    }
    *start = startTime;
    *end = endTime;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end)
{
    // The pointers choose the state: a null start clears both times even if an end is given, and a
    // null end keeps only the start.
    if (!start) {
        times = Times::None;
    } else if (!end) {
        SetStartTimeOnly(*start);
    } else {
        SetTimesDirectly(*start, *end);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::IsSyncPoint()
{
    // S_FALSE is also a success code, so callers of this and the other yes-or-no queries must
    // compare with S_OK.
    return syncPoint ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::SetSyncPoint(BOOL value)
{
    syncPoint = value != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::IsPreroll()
{
    return preroll ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::SetPreroll(BOOL value)
{
    preroll = value != FALSE;
    return S_OK;
}

long STDMETHODCALLTYPE TestMediaSample::GetActualDataLength()
{
    return actualLength;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::SetActualDataLength(long length)
{
    // The sign is checked before the cast. A buffer of 8 bytes accepts lengths from 0 to 8; a
    // refused length leaves the old one in place.
    if (length < 0 || static_cast<size_t>(length) > buffer.size()) {
        return VFW_E_BUFFER_OVERFLOW;
    }
    actualLength = length;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::GetMediaType(AM_MEDIA_TYPE** type)
{
    if (!type) {
        return E_POINTER;
    }
    *type = nullptr;
    // In DirectShow, S_FALSE with a null type means that the format has not changed since the
    // previous sample.
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::SetMediaType(AM_MEDIA_TYPE*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::IsDiscontinuity()
{
    return discontinuity ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::SetDiscontinuity(BOOL value)
{
    discontinuity = value != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::GetMediaTime(LONGLONG*, LONGLONG*)
{
    // Consistent with SetMediaTime, which refuses to store any.
    return VFW_E_MEDIA_TIME_NOT_SET;
}

HRESULT STDMETHODCALLTYPE TestMediaSample::SetMediaTime(LONGLONG*, LONGLONG*)
{
    return E_NOTIMPL;
}
