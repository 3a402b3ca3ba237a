/*
 * Translates seeks on the mixed output into seeks on the two upstream sources. Positions arrive as
 * media time, are turned into counts of output values through a snapshot of the engine's place,
 * and are shifted by each input's net offset to find where its source must stand. SetPositions
 * works out the target first, then either moves only the stop or moves both inputs between the
 * engine's BeginSeek and EndSeek. Each input is prepared for its restart before its source is
 * moved, and that is cancelled if the source refuses. Queries take no lock and ask the sources
 * afresh or read the engine's place.
 */
#include "MixerSeeking.h"

#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "CheckedTime.h"

using Microsoft::WRL::ComPtr;

namespace {

// Media time counts units of 100 nanoseconds.
constexpr double kUnitsPerSecond = 1e7;

// Null gives false, so a caller for whom null means the current format has to test for it first,
// as ConvertTimeFormat does.
bool IsMediaTime(const GUID* format)
{
    return format != nullptr && IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME);
}

// Where a positioning flag puts a position, from the value given and where it stands now.
bool NewPosition(DWORD flags, const LONGLONG* given, LONGLONG now, LONGLONG* result)
{
    // Without positioning, *result is left untouched, and TargetOf relies on that to keep the old
    // time. given is read in the other cases and must not be null there; SetPositions checks this
    // beforehand.
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_NoPositioning:
        return false;
    case AM_SEEKING_AbsolutePositioning:
        *result = *given;
        return true;
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning:
        // The host's value may lie anywhere in the range.
        *result = SaturatingSum(now, *given);
        return true;
    default:
        return false;
    }
}

} // namespace

MixerSeeking::MixerSeeking(IUnknown* pin, PinCore* const (&inputPins)[2], MixerEngine& mixing)
    : owner(pin), inputs{inputPins[0], inputPins[1]}, engine(mixing)
{
}

// The result is VFW_E_NOT_CONNECTED without a peer, and E_NOTIMPL when the peer has no
// IMediaSeeking, whatever error the query itself gave.
HRESULT MixerSeeking::Upstream(int k, ComPtr<IMediaSeeking>* seeking) const
{
    const ComPtr<IPin> peer = inputs[k]->PeerReference();
    if (!peer) {
        return VFW_E_NOT_CONNECTED;
    }
    const HRESULT queried = peer.As(seeking);
    return SUCCEEDED(queried) && *seeking ? S_OK : E_NOTIMPL;
}

// Divides by the values in a frame and by the frame rate: 96,000 values at 2 per frame and 48,000
// frames a second are 10,000,000 units, one second. Without a frame rate the time is 0, which also
// avoids a division by zero.
REFERENCE_TIME MixerSeeking::TimeOfValues(const OutputPlace& place, int64_t values)
{
    if (place.framesPerSecond <= 0) {
        return 0;
    }
    return SaturatingScale(values, kUnitsPerSecond / static_cast<double>(place.channelValues) /
                                       place.framesPerSecond);
}

// The reverse of TimeOfValues: 10,000,000 units at 48,000 frames a second are 48,000 frames, or
// 96,000 values at 2 per frame. channelValues must not be 0 here, as it is an integer divisor.
int64_t MixerSeeking::ValuesAtTime(const OutputPlace& place, REFERENCE_TIME time)
{
    // The frame nearest the time, as the platform's sources place a seek.
    const int64_t frames = SaturatingScale(time, place.framesPerSecond / kUnitsPerSecond);
    // Limiting the frames before multiplying keeps the product within int64_t and still a whole
    // number of frames.
    const int64_t most = std::numeric_limits<int64_t>::max() / place.channelValues;
    return std::max(-most, std::min(most, frames)) * place.channelValues;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    // All bits start set, so each AND removes what that input lacks. If input 0 can seek
    // absolutely and tell its duration but input 1 can only seek absolutely, only the absolute
    // seek remains.
    DWORD both = ~DWORD{0};
    for (int k = 0; k < 2; ++k) {
        ComPtr<IMediaSeeking> seeking;
        DWORD each = 0;
        HRESULT result = Upstream(k, &seeking);
        if (SUCCEEDED(result)) {
            result = seeking->GetCapabilities(&each);
        }
        if (FAILED(result)) {
            *capabilities = 0;
            return result;
        }
        both &= each;
    }
    // Rates other than 1 are refused here, whatever the sources can do.
    *capabilities = both & ~(AM_SEEKING_CanPlayBackwards);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::CheckCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    DWORD ours = 0;
    const HRESULT result = GetCapabilities(&ours);
    if (FAILED(result)) {
        return result;
    }
    // *capabilities is both question and answer, so the request is kept for comparison. Asking for
    // two capabilities of which one is offered leaves that one bit and gives S_FALSE; with none
    // left it is E_FAIL.
    const DWORD asked = *capabilities;
    *capabilities &= ours;
    if (*capabilities == asked) {
        return S_OK;
    }
    return *capabilities != 0 ? S_FALSE : E_FAIL;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::IsFormatSupported(const GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    return IsMediaTime(format) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::QueryPreferredFormat(GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetTimeFormat(GUID* format)
{
    return QueryPreferredFormat(format);
}

HRESULT STDMETHODCALLTYPE MixerSeeking::IsUsingTimeFormat(const GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    return IsMediaTime(format) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::SetTimeFormat(const GUID* format)
{
    if (format == nullptr) {
        return E_POINTER;
    }
    return IsMediaTime(format) ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetDuration(LONGLONG* duration)
{
    if (duration == nullptr) {
        return E_POINTER;
    }
    *duration = 0;
    // Starting from 0 also keeps the result from going negative when the skips are longer than the
    // inputs.
    LONGLONG longest = 0;
    for (int k = 0; k < 2; ++k) {
        ComPtr<IMediaSeeking> seeking;
        LONGLONG each = 0;
        HRESULT result = Upstream(k, &seeking);
        if (SUCCEEDED(result)) {
            result = seeking->GetDuration(&each);
        }
        if (FAILED(result)) {
            return result;
        }
        // A delay adds to the input's length in the output, a skip takes from it.
        const OutputPlace place = engine.Place();
        // An input of 10 seconds delayed by 2 counts as 12, and beats one of 11 seconds without an
        // offset.
        longest =
            std::max(longest, SaturatingSum(each, TimeOfValues(place, place.netOffsetValues[k])));
    }
    *duration = longest;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetStopPosition(LONGLONG* stop)
{
    if (stop == nullptr) {
        return E_POINTER;
    }
    // A stop that has been set is answered from the engine without asking the sources. Without
    // one, the output ends with its longer input, so the duration is the answer.
    const OutputPlace place = engine.Place();
    if (place.stopValues != kNoStop) {
        *stop = TimeOfValues(place, place.stopValues);
        return S_OK;
    }
    return GetDuration(stop);
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetCurrentPosition(LONGLONG* current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    const OutputPlace place = engine.Place();
    *current = TimeOfValues(place, place.positionValues);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::ConvertTimeFormat(LONGLONG* target,
                                                          const GUID* targetFormat, LONGLONG source,
                                                          const GUID* sourceFormat)
{
    if (target == nullptr) {
        return E_POINTER;
    }
    // A null format is the one in use: media time.
    if ((targetFormat != nullptr && !IsMediaTime(targetFormat)) ||
        (sourceFormat != nullptr && !IsMediaTime(sourceFormat))) {
        return E_INVALIDARG;
    }
    *target = source;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::SetPositions(LONGLONG* current, DWORD currentFlags,
                                                     LONGLONG* stop, DWORD stopFlags)
{
    const bool moves = (currentFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
    const bool stops = (stopFlags & AM_SEEKING_PositioningBitsMask) != AM_SEEKING_NoPositioning;
    if ((moves && current == nullptr) || (stops && stop == nullptr)) {
        return E_POINTER;
    }
    // Both upstream interfaces are fetched before anything moves, so an input that cannot seek
    // fails the call with the other one still in place.
    LockGuard guard(seekLock);
    ComPtr<IMediaSeeking> upstream[2];
    for (int k = 0; k < 2; ++k) {
        const HRESULT found = Upstream(k, &upstream[k]);
        if (FAILED(found)) {
            return found;
        }
    }
    // This one snapshot serves the whole seek: the target, both source positions and the way back
    // after a refusal are all computed from it, so they agree with each other.
    const OutputPlace place = engine.Place();
    if (!place.hasStorage) {
        return VFW_E_NOT_CONNECTED;
    }
    const SeekTarget target = TargetOf(place, current, currentFlags, stop, stopFlags);
    const HRESULT result =
        target.moves ? MoveInputs(upstream, place, target) : MoveStopOnly(upstream, place, target);
    if (FAILED(result)) {
        return result;
    }
    // The time is computed back from the values, so the caller sees the position actually taken,
    // after rounding to a frame and holding at 0, rather than the one asked for.
    if (target.moves && (currentFlags & AM_SEEKING_ReturnTime) != 0) {
        *current = TimeOfValues(place, target.positionValues);
    }
    if (target.stops && (stopFlags & AM_SEEKING_ReturnTime) != 0) {
        *stop = TimeOfValues(place, target.stopValues);
    }
    return S_OK;
}

// Works in media time and converts to values at the end. From a position of 5 seconds, a relative
// move of 2 gives 7, and an incremental stop of 3 then gives 10. The position must be settled
// first because such a stop builds on it.
MixerSeeking::SeekTarget MixerSeeking::TargetOf(const OutputPlace& place, const LONGLONG* current,
                                                DWORD currentFlags, const LONGLONG* stop,
                                                DWORD stopFlags)
{
    SeekTarget target;
    target.positionValues = place.positionValues;
    target.stopValues = place.stopValues;
    REFERENCE_TIME targetTime = TimeOfValues(place, place.positionValues);
    target.moves = NewPosition(currentFlags, current, targetTime, &targetTime);
    if (target.moves) {
        // A relative move back past the start lands on the start.
        targetTime = std::max<REFERENCE_TIME>(targetTime, 0);
        target.positionValues = ValuesAtTime(place, targetTime);
    }
    // An incremental stop counts from the new position, any other from the old stop.
    REFERENCE_TIME stopTime =
        (stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_IncrementalPositioning
            ? targetTime
            : (place.stopValues == kNoStop ? 0 : TimeOfValues(place, place.stopValues));
    // With no old stop, a relative one counts from 0.
    target.stops = NewPosition(stopFlags, stop, stopTime, &stopTime);
    if (target.stops) {
        target.stopValues = ValuesAtTime(place, std::max<REFERENCE_TIME>(stopTime, 0));
    }
    return target;
}

// The offset is taken off the output's stop: 96,000 values with a delay of 48,000 tell the source
// to stop at 48,000. A delay longer than the stop gives 0, as the source is then not needed at
// all.
REFERENCE_TIME MixerSeeking::SourceStop(const OutputPlace& place, int64_t stopValues, int k)
{
    return TimeOfValues(
        place, std::max<int64_t>(SaturatingDifference(stopValues, place.netOffsetValues[k]), 0));
}

HRESULT MixerSeeking::MoveStopOnly(const ComPtr<IMediaSeeking> (&upstream)[2],
                                   const OutputPlace& place, const SeekTarget& target)
{
    // Nothing is flushed: the sources are told where to end, and the output ends there.
    if (target.stops) {
        for (int k = 0; k < 2; ++k) {
            REFERENCE_TIME sourceStop = SourceStop(place, target.stopValues, k);
            upstream[k]->SetPositions(nullptr, AM_SEEKING_NoPositioning, &sourceStop,
                                      AM_SEEKING_AbsolutePositioning);
        }
    }
    // When the call changes neither position nor stop, this sets the old stop again.
    engine.SetStop(target.stopValues);
    return S_OK;
}

HRESULT MixerSeeking::MoveInputs(const ComPtr<IMediaSeeking> (&upstream)[2],
                                 const OutputPlace& place, const SeekTarget& target)
{
    REFERENCE_TIME previous[2] = {0, 0};
    // Both ways out below call EndSeek, with the new place or the old one; a new early return has
    // to do the same to close the seek.
    engine.BeginSeek();
    for (int k = 0; k < 2; ++k) {
        const HRESULT moved = MoveInput(k, *upstream[k].Get(), place, target, &previous[k]);
        if (FAILED(moved)) {
            PutBack(upstream, place, k, previous);
            // The output goes on from its old position.
            engine.EndSeek(place.positionValues, place.stopValues);
            return moved;
        }
    }
    engine.EndSeek(target.positionValues, target.stopValues);
    return S_OK;
}

// Takes the net offset off the target. With a target of 96,000 values and a delay of 144,000, the
// result is -48,000: the input restarts with 48,000 values of silence and its source at 0. With a
// delay of 48,000 the source goes to value 48,000 and no silence is needed.
HRESULT MixerSeeking::MoveInput(int k, IMediaSeeking& source, const OutputPlace& place,
                                const SeekTarget& target, REFERENCE_TIME* previous)
{
    // Where input k's source must stand for the output to be at the target.
    const int64_t at = SaturatingDifference(target.positionValues, place.netOffsetValues[k]);
    // Before the input's start (a delay): silence in front, the source at its start.
    const int64_t silence = at < 0 ? -at : 0;
    // Dividing and multiplying again drops a partial frame: value 7 at 2 per frame becomes 6.
    REFERENCE_TIME sourceTime =
        TimeOfValues(place, at < 0 ? 0 : at / place.channelValues * place.channelValues);
    // Past its end: the source at its end, which ends the input at once.
    LONGLONG length = 0;
    // A source that cannot tell its duration is sent to the computed time unchanged.
    if (SUCCEEDED(source.GetDuration(&length)) && sourceTime > length) {
        sourceTime = length;
    }
    const bool stops = target.stopValues != kNoStop;
    REFERENCE_TIME sourceStop = stops ? SourceStop(place, target.stopValues, k) : 0;
    // Read before the source moves, since PutBack needs the old position if the other input
    // refuses later.
    source.GetCurrentPosition(previous);
    // Must come before the source's SetPositions, because a source may flush and send data from
    // the new position before that call returns.
    engine.PrepareRestart(k, silence, sourceTime);
    REFERENCE_TIME sourceAt = sourceTime;
    const HRESULT moved = source.SetPositions(
        &sourceAt, AM_SEEKING_AbsolutePositioning, stops ? &sourceStop : nullptr,
        stops ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
    if (FAILED(moved)) {
        // The refusing input keeps what it holds.
        engine.CancelRestart(k);
    }
    return moved;
}

// refusing is the index of the input that failed, so the loop covers just the ones moved before
// it: none if input 0 refused, input 0 if input 1 did. The silence is worked out again from the
// old output position, as in MoveInput.
void MixerSeeking::PutBack(const ComPtr<IMediaSeeking> (&upstream)[2], const OutputPlace& place,
                           int refusing, const REFERENCE_TIME (&previous)[2])
{
    // The inputs moved already go back where they were and restart there.
    for (int k = 0; k < refusing; ++k) {
        const int64_t oldAt = SaturatingDifference(place.positionValues, place.netOffsetValues[k]);
        engine.PrepareRestart(k, oldAt < 0 ? -oldAt : 0, previous[k]);
        REFERENCE_TIME back = previous[k];
        if (FAILED(upstream[k]->SetPositions(&back, AM_SEEKING_AbsolutePositioning, nullptr,
                                             AM_SEEKING_NoPositioning))) {
            engine.CancelRestart(k);
        }
    }
}

// Either pointer may be null, and that half is then skipped.
HRESULT STDMETHODCALLTYPE MixerSeeking::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current != nullptr) {
        const HRESULT result = GetCurrentPosition(current);
        if (FAILED(result)) {
            return result;
        }
    }
    return stop != nullptr ? GetStopPosition(stop) : S_OK;
}

// The whole length counts as available, from 0 to the duration; only the latter needs the sources.
HRESULT STDMETHODCALLTYPE MixerSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest != nullptr) {
        *earliest = 0;
    }
    return latest != nullptr ? GetDuration(latest) : S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::SetRate(double rate)
{
    // Accepting 1.0 changes nothing, as no other rate can be in force.
    return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetRate(double* rate)
{
    if (rate == nullptr) {
        return E_POINTER;
    }
    *rate = 1.0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetPreroll(LONGLONG* preroll)
{
    if (preroll == nullptr) {
        return E_POINTER;
    }
    *preroll = 0;
    return S_OK;
}
