/*
 * Answers seeking on the output by asking the sources behind both inputs and converting between
 * two scales: media time for callers and sources, interleaved 16-bit values for the engine. An
 * input's net offset shifts its source against the output, so a source stands at the output
 * position minus that offset. SetPositions does the main work under seekLock: it resolves the
 * flags, then either changes the stop alone or moves both sources between BeginSeek and EndSeek,
 * taking the moves back when a source refuses.
 */
#include "MixerSeeking.h"

#include <uuids.h>

#include <algorithm>
#include <cmath>

using Microsoft::WRL::ComPtr;

namespace {

// Media time counts units of 100 nanoseconds.
constexpr double kUnitsPerSecond = 1e7;

bool IsMediaTime(const GUID* format)
{
    return format != nullptr && IsEqualGUID(*format, TIME_FORMAT_MEDIA_TIME);
}

// Where a positioning flag puts a position, from the value given and where it stands now.
bool NewPosition(DWORD flags, const LONGLONG* given, LONGLONG now, LONGLONG* result)
{
    // The masked bits hold one of four codes, not separate flags. When the answer is false, result
    // is left untouched and the caller's own value stands.
    switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_NoPositioning:
        return false;
    case AM_SEEKING_AbsolutePositioning:
        *result = *given;
        return true;
    // Both add to `now`; the difference lies in what the caller passes for it.
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning:
        *result = now + *given;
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

// Reaches the source through the pin connected to input k. The peer is held by a counted reference
// during the query, and the interface handed out carries its own. A failed query of whatever kind
// becomes E_NOTIMPL.
HRESULT MixerSeeking::Upstream(int k, ComPtr<IMediaSeeking>* seeking) const
{
    const ComPtr<IPin> peer = inputs[k]->PeerReference();
    if (!peer) {
        return VFW_E_NOT_CONNECTED;
    }
    const HRESULT queried = peer.As(seeking);
    return SUCCEEDED(queried) && *seeking ? S_OK : E_NOTIMPL;
}

// Values are divided into frames and frames into seconds: 88200 values in 2 channels are 44100
// frames, which at 44100 frames per second give 10000000. Without a frame rate the answer is 0,
// which avoids a division by zero.
REFERENCE_TIME MixerSeeking::TimeOfValues(int64_t values) const
{
    const EngineCore& core = engine.Core();
    const double framesPerSecond = core.FramesPerSecond();
    if (framesPerSecond <= 0) {
        return 0;
    }
    return std::llround(static_cast<double>(values) / static_cast<double>(core.ChannelValues()) /
                        framesPerSecond * kUnitsPerSecond);
}

// Rounds to whole frames before multiplying by the channels, so the result starts on a frame's
// first channel. At 44100 frames per second, time 1000 is 4.41 frames, hence 4 frames or 8 stereo
// values.
int64_t MixerSeeking::ValuesAtTime(REFERENCE_TIME time) const
{
    const EngineCore& core = engine.Core();
    // The frame nearest the time, as the platform's sources place a seek.
    return std::llround(static_cast<double>(time) * core.FramesPerSecond() / kUnitsPerSecond) *
           core.ChannelValues();
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr) {
        return E_POINTER;
    }
    // Starts with all bits set and keeps those that both sources report: 0x7 and 0x5 leave 0x5.
    // One source that cannot be asked fails the whole call.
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
    const DWORD asked = *capabilities;
    *capabilities &= ours;
    // Asking for 0x3 where 0x1 is available leaves 0x1 and gives S_FALSE; nothing in common gives
    // E_FAIL. Asking for nothing counts as fulfilled.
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
    // The single format served is both the preferred one and the one in use.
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
    // The longer input decides: 10 s delayed by 2 s outlasts an undelayed 11 s and gives 12 s.
    // Starting from 0 keeps the result from going negative when a skip exceeds an input's length.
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
        longest = std::max(longest, each + TimeOfValues(engine.Core().NetOffset(k)));
    }
    *duration = longest;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetStopPosition(LONGLONG* stop)
{
    if (stop == nullptr) {
        return E_POINTER;
    }
    const int64_t stopValues = engine.Core().StopPosition();
    // kNoStop is a marker and not a position, so it must not be converted. Without a stop, the end
    // of the longer input serves as one.
    if (stopValues != kNoStop) {
        *stop = TimeOfValues(stopValues);
        return S_OK;
    }
    return GetDuration(stop);
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetCurrentPosition(LONGLONG* current)
{
    if (current == nullptr) {
        return E_POINTER;
    }
    *current = TimeOfValues(engine.Core().OutputPosition());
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
    // A pointer may be null as long as its flags ask for no positioning.
    if ((moves && current == nullptr) || (stops && stop == nullptr)) {
        return E_POINTER;
    }
    // Serialises seeks, so that a second one cannot move the sources between this one's BeginSeek
    // and EndSeek.
    LockGuard guard(seekLock);
    ComPtr<IMediaSeeking> upstream[2];
    // Both sources are looked up before anything moves, so an input without seeking fails the call
    // with nothing changed.
    for (int k = 0; k < 2; ++k) {
        const HRESULT found = Upstream(k, &upstream[k]);
        if (FAILED(found)) {
            return found;
        }
    }
    if (!engine.Core().HasStorage()) {
        return VFW_E_NOT_CONNECTED;
    }
    const EngineCore& core = engine.Core();
    const int64_t oldPosition = core.OutputPosition();
    const int64_t oldStop = core.StopPosition();
    REFERENCE_TIME target = TimeOfValues(oldPosition);
    if (moves) {
        // A relative move counts from the present output position: 8 s back from 5 s gives -3 s,
        // which the next line raises to 0.
        NewPosition(currentFlags, current, target, &target);
        target = std::max<REFERENCE_TIME>(target, 0);
    }
    int64_t stopValues = oldStop;
    if (stops) {
        // The base for a relative stop; with no stop set it counts from 0.
        REFERENCE_TIME stopTime = oldStop == kNoStop ? 0 : TimeOfValues(oldStop);
        // An incremental stop counts from the new position, a relative one from the old stop. With
        // a move to 10 s and a stop at 20 s, a given 5 s means 15 s as an increment and 25 s as a
        // relative value.
        NewPosition(stopFlags, stop,
                    (stopFlags & AM_SEEKING_PositioningBitsMask) ==
                            AM_SEEKING_IncrementalPositioning
                        ? target
                        : stopTime,
                    &stopTime);
        stopValues = ValuesAtTime(std::max<REFERENCE_TIME>(stopTime, 0));
    }
    const int64_t position = moves ? ValuesAtTime(target) : oldPosition;
    const int64_t channels = core.ChannelValues();
    if (!moves) {
        // Only the stop moves: nothing is flushed, the sources are told where to end.
        for (int k = 0; k < 2; ++k) {
            // With the output stopping at 10 s, an input delayed by 2 s has its source stop at 8
            // s, and one that skips 2 s at 12 s.
            REFERENCE_TIME sourceStop =
                TimeOfValues(std::max<int64_t>(stopValues - core.NetOffset(k), 0));
            if (stops) {
                upstream[k]->SetPositions(nullptr, AM_SEEKING_NoPositioning, &sourceStop,
                                          AM_SEEKING_AbsolutePositioning);
            }
        }
        engine.SetStop(stopValues);
        if (stops && (stopFlags & AM_SEEKING_ReturnTime) != 0) {
            *stop = TimeOfValues(stopValues);
        }
        return S_OK;
    }

    // Where each input's source must stand for the output to be at `position`.
    REFERENCE_TIME previous[2] = {0, 0};
    // Both ways out from here on, success and refusal, finish with EndSeek.
    engine.BeginSeek();
    for (int k = 0; k < 2; ++k) {
        const int64_t at = position - core.NetOffset(k);
        // Before the input's start (a delay): silence in front, the source at its start.
        const int64_t silence = at < 0 ? -at : 0;
        // For the output at 1 s and a delay of 3 s, `at` lies 2 s before the start: 2 s of
        // silence, and the source at 0. Otherwise `at` is cut down to a whole frame, as 7 becomes
        // 6 with 2 channels.
        REFERENCE_TIME sourceTime = TimeOfValues(at < 0 ? 0 : at / channels * channels);
        // Past its end: the source at its end, which ends the input at once.
        LONGLONG length = 0;
        // A source that cannot tell its duration is sent to the computed time without this limit.
        if (SUCCEEDED(upstream[k]->GetDuration(&length)) && sourceTime > length) {
            sourceTime = length;
        }
        REFERENCE_TIME sourceStop = 0;
        if (stopValues != kNoStop) {
            sourceStop = TimeOfValues(std::max<int64_t>(stopValues - core.NetOffset(k), 0));
        }
        // Asked before the source moves: this is the way back if the other input refuses.
        upstream[k]->GetCurrentPosition(&previous[k]);
        // Prepared ahead of the move, because the source's flush and new segment may reach the
        // input before SetPositions returns.
        engine.PrepareRestart(k, silence, sourceTime);
        REFERENCE_TIME sourceAt = sourceTime;
        const HRESULT moved = upstream[k]->SetPositions(
            &sourceAt, AM_SEEKING_AbsolutePositioning,
            stopValues != kNoStop ? &sourceStop : nullptr,
            stopValues != kNoStop ? AM_SEEKING_AbsolutePositioning : AM_SEEKING_NoPositioning);
        if (FAILED(moved)) {
            // The refusing input keeps what it holds; the inputs moved already go back where
            // they were and restart there; the output goes on from its old position.
            engine.CancelRestart(k);
            // Inputs below k are those already moved: none when input 0 refuses, input 0 when
            // input 1 does. The silence is worked out again from the old position, as the one
            // prepared above belonged to the new.
            for (int done = 0; done < k; ++done) {
                const int64_t oldAt = oldPosition - core.NetOffset(done);
                engine.PrepareRestart(done, oldAt < 0 ? -oldAt : 0, previous[done]);
                REFERENCE_TIME back = previous[done];
                if (FAILED(upstream[done]->SetPositions(&back, AM_SEEKING_AbsolutePositioning,
                                                        nullptr, AM_SEEKING_NoPositioning))) {
                    // This source refused the way back too, so the restart prepared for it is
                    // withdrawn.
                    engine.CancelRestart(done);
                }
            }
            engine.EndSeek(oldPosition, oldStop);
            return moved;
        }
    }
    // The output takes its new position and stop after both sources have accepted theirs.
    engine.EndSeek(position, stopValues);
    // Reports the position as rounded to a frame: a request for 1000 at 44100 frames per second
    // comes back as 907, the time of frame 4.
    if ((currentFlags & AM_SEEKING_ReturnTime) != 0) {
        *current = TimeOfValues(position);
    }
    if (stops && (stopFlags & AM_SEEKING_ReturnTime) != 0) {
        *stop = TimeOfValues(stopValues);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    // Either pointer may be null when the caller wants just the other figure.
    if (current != nullptr) {
        const HRESULT result = GetCurrentPosition(current);
        if (FAILED(result)) {
            return result;
        }
    }
    return stop != nullptr ? GetStopPosition(stop) : S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest != nullptr) {
        *earliest = 0;
    }
    // The whole duration counts as available, so the latest position is the output's end.
    return latest != nullptr ? GetDuration(latest) : S_OK;
}

HRESULT STDMETHODCALLTYPE MixerSeeking::SetRate(double rate)
{
    // An exact comparison is enough, as 1.0 has an exact double form; a rate even slightly off is
    // refused.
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
