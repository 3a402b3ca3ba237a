// One run of the live benchmark's graph: two live test sources (48 kHz stereo, 10 ms buffers,
// markers every 500 ms; input 1's device 0.1 % fast and quiet from 3 s to 6 s) into a mixer made
// from the DLL's class factory, then the platform's Sample Grabber and Null Renderer, on the
// clock the graph manager chooses for itself.
#ifndef TARNEX_BENCH_LIVEGRAPHRUN_H
#define TARNEX_BENCH_LIVEGRAPHRUN_H

#include <windows.h>
#include <strmif.h>

#include <string>
#include <vector>

#include "LiveOutputRecorder.h"
#include "TestLiveSource.h"

constexpr REFERENCE_TIME kMarkerSpacing = 5000000; // 500 ms
constexpr REFERENCE_TIME kQuietFrom = 30000000;    // input 1's quiet window
constexpr REFERENCE_TIME kQuietUntil = 60000000;
constexpr int16_t kMarkerValue[2] = {16000, -16000};
constexpr int kMarkerChannel[2] = {0, 1}; // apart, so that markers at one place do not cancel

struct LiveRunOptions {
    IClassFactory* factory = nullptr;
    HMODULE mixerModule = nullptr;    // its threads are the mixer's
    DWORD linuxProcess = 0;           // FindLinuxProcessId's
    LONG passMs = 0;                  // through IMixerLive when answered; 0 leaves it
    double rateFactor1 = 1.001;       // input 1's device against the graph's clock
    LONG resampling = -1;             // through IMixerDrift when 0 or above
    REFERENCE_TIME length = 90000000; // stream time the run lasts
};

struct LiveRunResult {
    std::string failure; // empty when the run worked

    bool liveInterface = false; // the mixer answers IMixerLive
    BOOL live = FALSE;
    LONG passSetting = 0;
    LONG passInForce = 0;
    LONGLONG latency = 0;
    bool countsAnswered = false;
    LONGLONG gapFrames[2] = {0, 0};
    LONGLONG lateFrames[2] = {0, 0};

    REFERENCE_TIME runStart = 0;    // absolute clock time
    REFERENCE_TIME runCalledAt = 0; // stream time IMediaControl::Run was called (below 0)
    REFERENCE_TIME end = 0;         // stream time the figures were taken
    std::vector<LiveBufferRecord> sent[2];
    std::vector<LiveMarkerRecord> markers[2];
    std::vector<OutputBufferRecord> output;
    std::vector<MarkerHit> hits;

    // CPU in 100 ns units over the run: every thread that started in the mixer's module, and
    // the sources' threads; precise when read from the kernel's account.
    std::vector<DWORD> mixerThreads;
    LONGLONG mixerCpu = 0;
    bool mixerCpuPrecise = true;
    std::vector<DWORD> sourceThreads;
    LONGLONG sourceCpu = 0;
    bool sourceCpuPrecise = true;
};

LiveRunResult RunLiveGraph(const LiveRunOptions& options);

#endif
