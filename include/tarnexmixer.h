// Public interface of the TARNEX mixer filter (tarnexmixer.dll) for host applications.
// Needs only the platform SDK: include it after <windows.h> or on its own.
#ifndef TARNEXMIXER_H
#define TARNEXMIXER_H

#include <objbase.h>

// The mixer filter's class: create it with CoCreateInstance (once registered) or through the
// DLL's DllGetClassObject, and add it to a filter graph.
// {5B0C7A31-2E44-4F9D-9A61-3C7E0D2B8F14}
constexpr CLSID CLSID_TarnexMixer = {
    0x5b0c7a31, 0x2e44, 0x4f9d, {0x9a, 0x61, 0x3c, 0x7e, 0x0d, 0x2b, 0x8f, 0x14}};

// The mixer's property page, served by the same DLL and registered with the filter: graph
// editors show it for the filter (ISpecifyPropertyPages). Hosts need not create it themselves.
// {4F6FDFA2-99DF-4700-96EC-CBAD6EAADE09}
constexpr CLSID CLSID_TarnexMixerPage = {
    0x4f6fdfa2, 0x99df, 0x4700, {0x96, 0xec, 0xcb, 0xad, 0x6e, 0xaa, 0xde, 0x09}};

// {7A3F19C2-64B8-4E07-B2D5-1F8C0E9A6D43}
constexpr IID IID_IMixerControl = {
    0x7a3f19c2, 0x64b8, 0x4e07, {0xb2, 0xd5, 0x1f, 0x8c, 0x0e, 0x9a, 0x6d, 0x43}};

// The mixer's own control interface, obtained by QueryInterface on the filter.
//
// SetInputGain(index, gain): gain of input 0 or 1, clamped to 0.0 .. 1.0; a gain that is not a
//   number gives E_INVALIDARG. Every buffer negotiation of the output pin sets both gains to 0.5.
// AdjustInputOffset(index, amount): moves input 0 or 1 in time by amount x nAvgBytesPerSec 16-bit
//   values, taken down to whole frames, so 0.5 is one second of audio. A positive amount delays the
//   input by silence; a negative one drops its oldest buffered audio and returns 259 (0x103, a
//   success code) when the input holds less than asked, changing nothing. VFW_E_NOT_CONNECTED
//   before the output pin is connected; E_INVALIDARG for an index other than 0 and 1 or an amount
//   that is not finite.
MIDL_INTERFACE("7A3F19C2-64B8-4E07-B2D5-1F8C0E9A6D43")
IMixerControl : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE SetInputGain(LONG index, double gain) = 0;
    virtual HRESULT STDMETHODCALLTYPE AdjustInputOffset(LONG index, double amount) = 0;
};
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IMixerControl, 0x7a3f19c2, 0x64b8, 0x4e07, 0xb2, 0xd5, 0x1f, 0x8c, 0x0e, 0x9a, 0x6d,
                0x43)
#endif

// {BC8242CC-CD69-4849-8D57-83642022F8F3}
constexpr IID IID_IMixerDrift = {
    0xbc8242cc, 0xcd69, 0x4849, {0x8d, 0x57, 0x83, 0x64, 0x20, 0x22, 0xf8, 0xf3}};

// How input 1 is brought to input 0's measured rate (IMixerDrift::SetResampling).
// - whole frames, each output frame the input frame at or before its position: drift is
//   followed by repeating or dropping a frame now and then, which is heard (the default);
constexpr LONG TARNEX_RESAMPLE_FRAMES = 0;
// - band-limited (windowed-sinc) interpolation: no repeats, no drops, no added delay.
constexpr LONG TARNEX_RESAMPLE_BANDLIMITED = 1;

// The mixer's drift compensation, obtained by QueryInterface on the filter.
//
// SetResampling(method): TARNEX_RESAMPLE_FRAMES or TARNEX_RESAMPLE_BANDLIMITED; any other value
//   gives E_INVALIDARG. Works before connection too, and holds until changed (buffer
//   negotiations, stops, flushes and seeks keep it). While streaming, input 1's next buffer takes
//   it up, without a gap, a repeat or a jump in the sound.
// GetResampling(method): the method set.
// GetMeasuredRates(rate0, rate1): each input's rate in frames per second, measured from what it
//   has received since the output pin's last buffer negotiation; 0 until known.
// GetRatio(ratio): the ratio input 1's latest buffer was resampled with (output frames per input
//   frame: rate0 / rate1); 1.0 until then.
// GetFrameCounts(repeated, dropped): by the frame method since the last buffer negotiation, the
//   output frames that repeat the input frame before them and the input frames left out.
// Every method: S_OK, or E_POINTER for a null pointer (nothing is written then).
// The formatter takes the interface macro for an expression.
// clang-format off
MIDL_INTERFACE("BC8242CC-CD69-4849-8D57-83642022F8F3")
IMixerDrift : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE SetResampling(LONG method) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResampling(LONG* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMeasuredRates(double* rate0, double* rate1) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRatio(double* ratio) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameCounts(LONGLONG* repeated, LONGLONG* dropped) = 0;
};
// clang-format on
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IMixerDrift, 0xbc8242cc, 0xcd69, 0x4849, 0x8d, 0x57, 0x83, 0x64, 0x20, 0x22, 0xf8,
                0xf3)
#endif

// {822EC74A-B582-4EE8-BA06-828E0C2CB286}
constexpr IID IID_IMixerLive = {
    0x822ec74a, 0xb582, 0x4ee8, {0xba, 0x06, 0x82, 0x8e, 0x0c, 0x2c, 0xb2, 0x86}};

// When the mixer runs live (IMixerLive::SetLiveMode):
// - while the filter runs with a reference clock and an upstream output pin of either input
//   answers IAMPushSource without AM_PUSHSOURCECAPS_NOT_LIVE (the default);
constexpr LONG TARNEX_LIVE_AUTOMATIC = 0;
// - always; running without a reference clock then fails with VFW_E_NO_CLOCK;
constexpr LONG TARNEX_LIVE_ON = 1;
// - never: the output is unstamped, and runs as fast as its inputs allow.
constexpr LONG TARNEX_LIVE_OFF = 2;
// How much one output buffer holds (IMixerLive::SetPassDuration): 10 to 1000 milliseconds, or
// automatic: one second when not live, 20 ms when live.
constexpr LONG TARNEX_PASS_AUTOMATIC = 0;
constexpr LONG TARNEX_PASS_SHORTEST_MS = 10;
constexpr LONG TARNEX_PASS_LONGEST_MS = 1000;

// The mixer's live timing, obtained by QueryInterface on the filter. While live, the output runs
// on the graph's reference clock: each input's buffers are placed where their time stamps say,
// the pass for the output's next P milliseconds runs once both inputs hold it and at the latest
// when the clock reaches its end plus the upstream latency, an input that lacks part of it gives
// silence there, and every output buffer carries its stream times.
//
// SetLiveMode(mode): TARNEX_LIVE_AUTOMATIC, TARNEX_LIVE_ON or TARNEX_LIVE_OFF; taken up when the
//   filter next starts running.
// GetLiveMode(mode): the mode set. IsLive(live): whether the mixer runs live now.
// SetPassDuration(milliseconds): TARNEX_PASS_AUTOMATIC, or 10 to 1000; taken up by the next pass.
// GetPassDuration(setting, inForce): the duration set (TARNEX_PASS_AUTOMATIC or milliseconds),
//   and the one in force now, in milliseconds.
// GetLatency(latency): how far the output runs behind the clock while live, the pass duration
//   plus the upstream latency with a small margin, in 100 ns units (also "PCM Out"'s IAMLatency).
// GetInputCounts(index, gapFrames, lateFrames): for input 0 or 1, since the filter last started
//   running, the frames given silence because the input had nothing for them by their deadline
//   (or its stamps jumped forward), and the frames dropped because their place was already mixed.
// The mode and pass duration hold until changed (buffer negotiations, stops and seeks keep them)
// and are saved with the graph. Bad values give E_INVALIDARG and change nothing; a null pointer
// gives E_POINTER, nothing written.
// clang-format off
MIDL_INTERFACE("822EC74A-B582-4EE8-BA06-828E0C2CB286")
IMixerLive : public IUnknown
{
public:
    virtual HRESULT STDMETHODCALLTYPE SetLiveMode(LONG mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLiveMode(LONG* mode) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsLive(BOOL* live) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPassDuration(LONG milliseconds) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPassDuration(LONG* setting, LONG* inForce) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetLatency(LONGLONG* latency) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetInputCounts(LONG index, LONGLONG* gapFrames,
                                                     LONGLONG* lateFrames) = 0;
};
// clang-format on
#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IMixerLive, 0x822ec74a, 0xb582, 0x4ee8, 0xba, 0x06, 0x82, 0x8e, 0x0c, 0x2c, 0xb2,
                0x86)
#endif

// The value AdjustInputOffset returns when the input holds less audio than a negative amount asks.
constexpr HRESULT TARNEX_S_OFFSET_TOO_LARGE = 259;

// The pins, as IBaseFilter::FindPin knows them.
constexpr wchar_t TARNEX_PIN_INPUT_0[] = L"Mixer Input 0";
constexpr wchar_t TARNEX_PIN_INPUT_1[] = L"Mixer Input 1";
constexpr wchar_t TARNEX_PIN_OUTPUT[] = L"PCM Out";

// Timing a host can rely on, in seconds of audio at the format's nAvgBytesPerSec:
// - each output buffer holds one mixing chunk, one pass duration (IMixerLive), one second unless
//   set otherwise or live (the last one of a finite stream may be shorter);
constexpr unsigned TARNEX_CHUNK_SECONDS = 1;
// - each input holds at most this much audio (more drops its oldest), reset at every buffer
//   negotiation of the output pin;
constexpr unsigned TARNEX_INPUT_BUFFER_SECONDS = 32;
// - a producer whose input holds more than this is held back for up to each buffer's duration;
constexpr unsigned TARNEX_PACING_SECONDS = 16;
// - AdjustInputOffset's amount 1.0 moves an input by this many seconds (0.5 is one second).
constexpr double TARNEX_OFFSET_SECONDS_PER_UNIT = 2.0;

#endif
