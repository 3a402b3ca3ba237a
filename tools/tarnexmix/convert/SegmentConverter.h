// One input's conversion to the output's stream, a piece at a time: decoded, mapped to the
// output's channels, brought to 16 bits (dithered where bits are removed) and resampled to the
// output's rate with the engine's band-limited resampler. Any piece can be converted on its own,
// so pieces may be converted on several threads at once.
#ifndef TARNEXMIX_SEGMENTCONVERTER_H
#define TARNEXMIX_SEGMENTCONVERTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChannelMap.h"
#include "Quantizer.h"
#include "WavFormat.h"

class SincResampler;

// What a conversion needs to know of its input and its output.
struct ConversionSpec {
    SampleEncoding encoding;
    std::uint16_t blockAlign = 0;
    std::uint32_t inputRate = 0;
    std::uint64_t inputFrames = 0;
    std::uint32_t outputRate = 0;
    ChannelMap map;
    // Dither where bits are removed (not for an exact copy of values of 16 bits or fewer).
    bool dither = true;
    std::uint32_t stream = 0; // 0 for INPUT0, 1 for INPUT1: its own dither

    std::uint16_t InputChannels() const { return map.InputChannels(); }
    std::uint16_t OutputChannels() const { return map.OutputChannels(); }
    // The converted stream's length (RateConversion.h).
    std::uint64_t OutputFrames() const;
    bool Resamples() const { return inputRate != outputRate; }
    // Whether the 16-bit values carry what the input had: no dither is needed.
    bool Exact() const;
};

// The input's frames as they lie in the file, read from anywhere. Called from several threads.
class RawFrameSource {
public:
    virtual ~RawFrameSource() = default;
    // Frames [first, first + frames), all within the input; false with the message in `error`.
    virtual bool ReadRaw(std::uint64_t first, std::size_t frames, std::uint8_t* bytes,
                         std::string& error) = 0;
};

// Each thread its own: it holds the resampler and the scratch space.
class SegmentConverter {
public:
    explicit SegmentConverter(const ConversionSpec& spec);
    ~SegmentConverter();
    SegmentConverter(const SegmentConverter&) = delete;
    SegmentConverter& operator=(const SegmentConverter&) = delete;

    // Output frames [first, first + frames) of the converted stream into `output` (frames x the
    // output's channels), silence past the input's end. Values clipped on the way to 16 bits are
    // added to `clipped`, counted only for the input frames that output frames [countFrom,
    // countTo) account for. False, with the message in `error`, when the input cannot be read.
    bool Convert(RawFrameSource& source, std::uint64_t first, std::size_t frames,
                 std::uint64_t countFrom, std::uint64_t countTo, std::int16_t* output,
                 std::uint64_t& clipped, std::string& error);

private:
    // Input frames [first, first + frames) as 16-bit values of the output's channels; frames past
    // the input are silence.
    bool QuantizeInput(RawFrameSource& source, std::uint64_t first, std::size_t frames,
                       std::uint64_t countFrom, std::uint64_t countTo, std::int16_t* output,
                       std::uint64_t& clipped, std::string& error);

    const ConversionSpec& spec;
    const Quantizer quantizer;
    std::unique_ptr<SincResampler> resampler;
    // Where a freshly reset resampler puts its first output frame.
    double firstOutputPosition = 0.0;
    std::vector<std::uint8_t> rawBlock;
    std::vector<double> decodedBlock;
    std::vector<double> mappedBlock;
    std::vector<std::int16_t> inputBlock;
    std::vector<std::int16_t> droppedBlock;
};

#endif
