// Input 1's resampling to input 0's measured rate: the frame method and the band-limited one,
// the handover between them while streaming, and what each carries from block to block.
//
// Owns input 1's staging buffer, the band-limited resampler, the method chosen and the method
// input 1's stream runs with. Guarded by its own resampling lock, held by input 1's storing from
// start to end (its end of stream included) and by a negotiation replacing the resampler; it is
// taken before the rate lock and the ring lock. What goes into ring 1 is written under the ring
// lock, and only while input 1's stream is still the generation the block began in. The
// atomics below may be read without any lock.
#ifndef TARNEX_ENGINE_INPUT1RESAMPLING_H
#define TARNEX_ENGINE_INPUT1RESAMPLING_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "EngineLock.h"
#include "ResampleMethod.h"
#include "SincResampler.h"

class InputStream;
class LivePlacement;

// Input 1's resampled frames are staged here on their way to ring 1: 1,920,000 32-bit frames.
constexpr int32_t kResampleBufferValues = 3840000;

class Input1Resampling {
public:
    // ringLock guards stream, input 1's stream, and placement, through which its values go
    // into the ring; all outlive this object.
    Input1Resampling(EngineLock& ringLock, InputStream& stream, LivePlacement& placement);
    Input1Resampling(const Input1Resampling&) = delete;
    Input1Resampling& operator=(const Input1Resampling&) = delete;

    // Obtains the staging buffer; false for lack of memory.
    bool Initialize();
    // A negotiation: frames of the format's block alignment, the resampler made for its
    // channels (so that no receive allocates), the ratio and counts back to their start; ring 1
    // holds ringCapacity values. The method chosen stays. False for lack of memory.
    bool Prepare(uint32_t blockAlign, int32_t ringCapacity);

    // Resamples count values of input 1 at ratio into ring 1, within generation; nothing at a
    // ratio that is not usable.
    void Store(uint32_t generation, const int16_t* values, int32_t count, double ratio);
    // Input 1's stream ends: what the resampling still holds back goes into ring 1.
    void EndStream();

    // False (nothing changes) for a value that names no method. Input 1's next block takes it
    // up, on its own thread.
    bool SetMethod(ResampleMethod method);
    ResampleMethod Method() const { return static_cast<ResampleMethod>(chosenMethod.load()); }
    double CurrentRatio() const { return currentRatio.load(std::memory_order_relaxed); }
    int64_t RepeatedFrames() const { return repeatedFrames.load(std::memory_order_relaxed); }
    int64_t DroppedFrames() const { return droppedFrames.load(std::memory_order_relaxed); }
    int32_t FrameValues() const { return frameValues.load(std::memory_order_relaxed); }
    double Position() const { return resamplePosition.load(std::memory_order_relaxed); }

private:
    // The method input 1's block is resampled with at this ratio.
    ResampleMethod MethodFor(double ratio) const;
    // Each step writes to ring 1 only within the generation given, and returns false once it
    // has passed.
    bool StoreFrames(uint32_t generation, const int16_t* values, int32_t count, double ratio);
    // The frame method on a mono block: the value held from the block before goes first, and
    // a last value without its pair is held. values and count are moved past a held value used.
    bool StoreHeldValue(uint32_t generation, const int16_t*& values, int32_t& count, double ratio);
    void HoldLastValue(const int16_t* values, int32_t count);
    void EndHeldValue();
    bool StoreBandLimited(uint32_t generation, const int16_t* values, int32_t frames, double ratio);
    // Starts the band-limited resampling afresh on input that begins startFrames frames before
    // the output's next position.
    void StartBandLimited(double startFrames, double ratio);
    // Frames the band-limited resampler looks ahead (and back) at ratio: half its taps, more
    // below kFullBandRatio. A switch of method hands over across so many frames.
    int32_t HandoverFrames(double ratio) const;
    // Hands on the frames the band-limited resampling holds back, from the values given (the
    // next frames of the stream, at most HandoverFrames(ratio)) and silence after them, as many
    // frames in all.
    bool DrainBandLimited(uint32_t generation, const int16_t* values, int32_t frames, double ratio);
    // Switching while streaming, on the block given (values are input 1's, count of them).
    void SwitchOn(uint32_t generation, const int16_t* values, int32_t count, double ratio);
    void SwitchOff(uint32_t generation, const int16_t* values, int32_t count, double ratio);

    EngineLock& ringLock;
    InputStream& stream;
    LivePlacement& placement;

    EngineLock resampleLock;
    // Used by input 1's receive only.
    std::unique_ptr<int16_t[]> resampleBuffer;
    int32_t ringCapacityValues = 0;
    // Values per frame, and where the next output frame lies relative to the next block.
    std::atomic<int32_t> frameValues{2};
    std::atomic<double> resamplePosition{0.0};
    std::atomic<int32_t> chosenMethod{static_cast<int32_t>(ResampleMethod::Frames)};
    std::atomic<double> currentRatio{1.0};
    // Counted by the frame method since the last negotiation.
    std::atomic<int64_t> repeatedFrames{0};
    std::atomic<int64_t> droppedFrames{0};

    // Made by the negotiation for the format's channels, filtering the band-limited method's
    // ratios; silence of its most look-ahead frames.
    std::unique_ptr<SincResampler> sinc;
    std::unique_ptr<int16_t[]> silence;
    // The stream the state below belongs to: none, or the generation it began in.
    bool started = false;
    uint32_t streamGeneration = 0;
    ResampleMethod method = ResampleMethod::Frames;
    // The band-limited output's first frames, which lie before where it takes over.
    int64_t framesToDrop = 0;
    // Mono: the frame method takes values in pairs, so a block of odd length leaves its last
    // value to begin the next block's first pair (or to end the stream).
    bool mono = false;
    bool holdsValue = false;
    int16_t heldValue = 0;
};

#endif
