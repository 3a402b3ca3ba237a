// Seeking through the mixer: the output's IMediaSeeking, passed to both inputs' sources.
#ifndef TARNEX_FILTER_MIXERSEEKING_H
#define TARNEX_FILTER_MIXERSEEKING_H

#include <windows.h>
#include <strmif.h>

#include <wrl/client.h>

#include "CriticalSection.h"
#include "MixerEngine.h"
#include "ObjectCore.h"
#include "PinCore.h"

// "PCM Out"'s IMediaSeeking, in media time only. Each call goes to the upstream output pins of
// both inputs: capabilities are what both offer; the duration is the longer input's with its
// net offset; the current position is the output's own, the time of the next value it delivers;
// a seek moves both inputs (input 0 first; when one refuses, the other is put back) so that the
// output from the new position on is exactly the mix there, offsets included, and a stop
// position ends the output with end of stream. Only the rate 1.0 is taken: the pacing and the
// drift measurement assume real time. Its IUnknown is the pin's.
class MixerSeeking final : public IMediaSeeking {
public:
    // owner: the pin whose interface this is; inputs: the filter's two inputs. All of them and
    // the engine outlive this object.
    MixerSeeking(IUnknown* owner, PinCore* const (&inputs)[2], MixerEngine& engine);
    MixerSeeking(const MixerSeeking&) = delete;
    MixerSeeking& operator=(const MixerSeeking&) = delete;

    TARNEX_FORWARD_UNKNOWN_TO(owner)

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                LONGLONG source, const GUID* sourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

private:
    // The upstream seeking of input k; null (with the reason) when it has none.
    HRESULT Upstream(int k, Microsoft::WRL::ComPtr<IMediaSeeking>* seeking) const;
    // Where a seek puts the output: whether it moves and stops, and the position and stop it
    // then has (the place's own where it does not).
    struct SeekTarget {
        bool moves = false;
        bool stops = false;
        int64_t positionValues = 0;
        int64_t stopValues = kNoStop;
    };
    // Output values and media time, in whole frames of the agreed format, held at the ends of
    // the range.
    static REFERENCE_TIME TimeOfValues(const OutputPlace& place, int64_t values);
    static int64_t ValuesAtTime(const OutputPlace& place, REFERENCE_TIME time);
    static SeekTarget TargetOf(const OutputPlace& place, const LONGLONG* current,
                               DWORD currentFlags, const LONGLONG* stop, DWORD stopFlags);
    // Where input k's source is told to stop for the output to stop at stopValues.
    static REFERENCE_TIME SourceStop(const OutputPlace& place, int64_t stopValues, int k);

    // The steps of SetPositions, each with its one outcome: only the stop moves (nothing is
    // flushed); both inputs move, input 0 first; one input's source moves; and when one
    // refuses, the inputs before it are put back and restart where they were.
    HRESULT MoveStopOnly(const Microsoft::WRL::ComPtr<IMediaSeeking> (&upstream)[2],
                         const OutputPlace& place, const SeekTarget& target);
    HRESULT MoveInputs(const Microsoft::WRL::ComPtr<IMediaSeeking> (&upstream)[2],
                       const OutputPlace& place, const SeekTarget& target);
    HRESULT MoveInput(int k, IMediaSeeking& source, const OutputPlace& place,
                      const SeekTarget& target, REFERENCE_TIME* previous);
    void PutBack(const Microsoft::WRL::ComPtr<IMediaSeeking> (&upstream)[2],
                 const OutputPlace& place, int refusing, const REFERENCE_TIME (&previous)[2]);

    IUnknown* const owner;
    PinCore* const inputs[2];
    MixerEngine& engine;
    // One seek at a time; never held while the inputs' sources call back.
    CriticalSection seekLock;
};

#endif
