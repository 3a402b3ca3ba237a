/*
 * Answers seeking requests from stored positions and settings, without moving any media.
 * SetPositions is the one writer of both positions and logs its calls under the mutex that the
 * position getters also take, while the public settings are atomics that a test can change between
 * calls. Media time is the only format supported and 1.0 the only rate, so ConvertTimeFormat hands
 * its value back unchanged.
 */
#include "TestSeeking.h"

#include <uuids.h>

HRESULT STDMETHODCALLTYPE TestSeeking::QueryInterface(REFIID iid, void** out)
{
    if (out == nullptr) {
        return E_POINTER;
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMediaSeeking)) {
        *out = static_cast<IMediaSeeking*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE TestSeeking::AddRef()
{
    return static_cast<ULONG>(++references);
}

ULONG STDMETHODCALLTYPE TestSeeking::Release()
{
    return static_cast<ULONG>(--references);
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetCapabilities(DWORD* answer)
{
    if (answer == nullptr) {
        return E_POINTER;
    }
    *answer = capabilities.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::CheckCapabilities(DWORD* asked)
{
    if (asked == nullptr) {
        return E_POINTER;
    }
    // Kept because the next line overwrites the request with the part on offer. Asking for bits
    // 0x3 when only 0x1 is on offer leaves 0x1 and gives S_FALSE; no common bit gives E_FAIL, and
    // asking for 0 gives S_OK.
    const DWORD wanted = *asked;
    *asked &= capabilities.load();
    return *asked == wanted ? S_OK : (*asked != 0 ? S_FALSE : E_FAIL);
}

HRESULT STDMETHODCALLTYPE TestSeeking::IsFormatSupported(const GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    // The "no" is S_FALSE, a success code, so callers must compare with S_OK instead of using
    // SUCCEEDED.
    return IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE TestSeeking::QueryPreferredFormat(GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT STDMETHODCALLTYPE TestSeeking::IsUsingTimeFormat(const GUID* format)
{
    return IsFormatSupported(format);
}

HRESULT STDMETHODCALLTYPE TestSeeking::SetTimeFormat(const GUID* format)
{
    // Turns the S_FALSE of an unsupported format into a failure; a null format also ends up as
    // E_INVALIDARG here.
    return IsFormatSupported(format) == S_OK ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetDuration(LONGLONG* answer)
{
    if (answer == nullptr) {
        return E_POINTER;
    }
    *answer = duration.load();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetStopPosition(LONGLONG* stop)
{
    if (stop == nullptr) {
        return E_POINTER;
    }
    std::lock_guard<std::mutex> guard(mutex);
    *stop = stopPosition;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetCurrentPosition(LONGLONG* current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    *current = Position();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::ConvertTimeFormat(LONGLONG* target, const GUID*,
                                                         LONGLONG source, const GUID*)
{
    if (target == nullptr) {
        return E_POINTER;
    }
    *target = source;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                    LONGLONG* stop, DWORD stopFlags)
{
    // Each half counts only with positioning bits set and a pointer given. With 500 as current and
    // no stop bits, the log gets {true, 500, false, 0} and the stop position stays as it was.
    const bool moves = (currentFlags & AM_SEEKING_PositioningBitsMask) != 0 && current != nullptr;
    const bool stops = (stopFlags & AM_SEEKING_PositioningBitsMask) != 0 && stop != nullptr;
    std::lock_guard<std::mutex> guard(mutex);
    // Logged before the refusal below, so Calls also shows refused seeks.
    calls.push_back(SeekCall{moves, moves ? *current : 0, stops, stops ? *stop : 0});
    // A refused move drops the stop position of the same call too; a call that sets only the stop
    // is not refused.
    if (moves && FAILED(moveResult.load())) {
        return moveResult.load();
    }
    if (moves) {
        position = *current;
    }
    if (stops) {
        stopPosition = *stop;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current != nullptr) {
        // Each getter locks for itself, as the mutex is not recursive; the two values may
        // therefore come from either side of a concurrent SetPositions.
        GetCurrentPosition(current);
    }
    return stop != nullptr ? GetStopPosition(stop) : S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest != nullptr) {
        *earliest = 0;
    }
    if (latest != nullptr) {
        *latest = duration.load();
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::SetRate(double rate)
{
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetRate(double* rate)
{
    if (rate == nullptr) {
        return E_POINTER;
    }
    *rate = 1.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSeeking::GetPreroll(LONGLONG* preroll)
{
    if (preroll == nullptr) {
        return E_POINTER;
    }
    *preroll = 0;
    return S_OK;
}

std::vector<SeekCall> TestSeeking::Calls() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return calls;
}

LONGLONG TestSeeking::Position() const
{
    std::lock_guard<std::mutex> guard(mutex);
    return position;
}
