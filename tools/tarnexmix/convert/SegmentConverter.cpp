/*
 * Converts any stretch of an input into 16-bit frames of the output stream. QuantizeInput reads,
 * decodes, maps and quantizes block by block; at equal rates it writes straight to the caller's
 * buffer, otherwise Convert feeds its blocks through the resampler. Dither depends on the absolute
 * input frame, and each resampling call resets the resampler to a start computed for its first
 * frame, so no call relies on the one before. The scratch blocks and the resampler are reused
 * between calls, so a converter serves one thread at a time.
 */
#include "SegmentConverter.h"

#include <algorithm>

#include "RateConversion.h"
#include "SampleDecoder.h"
#include "SincResampler.h"

namespace {

// Input frames decoded at a time: the blocks stay in the caches.
constexpr std::size_t kBlockFrames = 4096;

} // namespace

std::uint64_t ConversionSpec::OutputFrames() const
{
    return ConvertedLength(inputFrames, inputRate, outputRate);
}

bool ConversionSpec::Exact() const
{
    return DecodesExactlyTo16Bits(encoding) && map.IsExactCopy();
}

// Keeps only a reference to the conversion, which must outlive this object.
SegmentConverter::SegmentConverter(const ConversionSpec& conversion)
    : spec(conversion), quantizer(conversion.dither && !conversion.Exact(), conversion.stream,
                                  conversion.OutputChannels())
{
    const std::size_t ins = spec.InputChannels();
    const std::size_t outs = spec.OutputChannels();
    rawBlock.resize(kBlockFrames * spec.blockAlign);
    decodedBlock.resize(kBlockFrames * ins);
    // Left empty for an identity map, which QuantizeInput takes as the sign to skip mapping.
    if (!spec.map.IsIdentity()) {
        mappedBlock.resize(kBlockFrames * outs);
    }
    if (spec.Resamples()) {
        resampler = std::make_unique<SincResampler>(static_cast<std::int32_t>(outs));
        resampler->Reset();
        // StartFor needs the position after a plain reset, so it is taken here, before any offset
        // is applied.
        firstOutputPosition = resampler->NextOutputPosition();
        inputBlock.resize(kBlockFrames * outs);
        droppedBlock.resize(kBlockFrames * outs);
    }
}

// Defined here, where SincResampler is a complete type, as unique_ptr's deleter requires.
SegmentConverter::~SegmentConverter() = default;

bool SegmentConverter::QuantizeInput(RawFrameSource& source, std::uint64_t first,
                                     std::size_t frames, std::uint64_t countFrom,
                                     std::uint64_t countTo, std::int16_t* output,
                                     std::uint64_t& clipped, std::string& error)
{
    const std::size_t outs = spec.OutputChannels();
    for (std::size_t done = 0; done < frames;) {
        const std::uint64_t at = first + done;
        const std::size_t piece = std::min(frames - done, kBlockFrames);
        // With 10000 input frames, a piece of 4096 at frame 8192 has 1808 present, and the other
        // 2288 are filled with zeros below.
        const std::size_t present = at >= spec.inputFrames
                                        ? 0
                                        : static_cast<std::size_t>(std::min<std::uint64_t>(
                                              piece, spec.inputFrames - at));
        std::int16_t* const out = output + done * outs;
        if (present > 0) {
            // On failure, clipped may already hold counts from earlier blocks.
            if (!source.ReadRaw(at, present, rawBlock.data(), error)) {
                return false;
            }
            DecodeValues(spec.encoding, rawBlock.data(), present * spec.InputChannels(),
                         decodedBlock.data());
            const double* mapped = decodedBlock.data();
            if (!mappedBlock.empty()) {
                spec.map.Apply(decodedBlock.data(), present, mappedBlock.data());
                mapped = mappedBlock.data();
            }
            clipped += quantizer.Quantize(mapped, present, at, countFrom, countTo, out);
        }
        // These zeros do not pass through the quantizer, so the silence carries no dither.
        std::fill(out + present * outs, out + piece * outs, std::int16_t{0});
        done += piece;
    }
    return true;
}

bool SegmentConverter::Convert(RawFrameSource& source, std::uint64_t first, std::size_t frames,
                               std::uint64_t countFrom, std::uint64_t countTo,
                               std::int16_t* output, std::uint64_t& clipped, std::string& error)
{
    // Count ranges that meet in the output also meet in the input, so neighbouring pieces that
    // read the same input frames do not count a value twice. From 48000 to 24000, output frame 100
    // gives input frame 199.
    const std::uint64_t countInputFrom = OwnedInputFrame(countFrom, spec.inputRate, spec.outputRate);
    const std::uint64_t countInputTo = OwnedInputFrame(countTo, spec.inputRate, spec.outputRate);
    if (!resampler) {
        return QuantizeInput(source, first, frames, countInputFrom, countInputTo, output, clipped,
                             error);
    }
    const std::size_t outs = spec.OutputChannels();
    const ResamplerStart start =
        StartFor(first, spec.inputRate, spec.outputRate, firstOutputPosition);
    resampler->Reset(start.offset);
    const double ratio = static_cast<double>(spec.outputRate) / static_cast<double>(spec.inputRate);
    // Input the wanted frames read, roughly: blocks stop there, and read on if it was too little.
    const double inputPerOutput = 1.0 / ratio;
    // For 1000 frames from 0 at half the input's rate, with a first position of -16, this is 2000
    // + 16 + 2 = 2018.
    const auto neededEnd = static_cast<std::uint64_t>(
        std::max(0.0, static_cast<double>(first + frames) * inputPerOutput - firstOutputPosition)) +
                           2;
    std::uint64_t toDrop = start.dropFrames;
    std::uint64_t nextInput = start.firstInput;
    std::size_t blockFrames = 0;
    std::size_t blockTaken = 0;
    std::size_t written = 0;
    while (written < frames) {
        // Both counters start at 0, so the first pass reads a block; later passes read only once
        // the last block is used up.
        if (blockTaken == blockFrames) {
            // Past the input's end, silence: the resampler's last frames fade out.
            const std::size_t piece =
                neededEnd > nextInput
                    ? static_cast<std::size_t>(std::min<std::uint64_t>(kBlockFrames, neededEnd - nextInput))
                    : kBlockFrames;
            if (!QuantizeInput(source, nextInput, piece, countInputFrom, countInputTo,
                               inputBlock.data(), clipped, error)) {
                return false;
            }
            nextInput += piece;
            blockFrames = piece;
            blockTaken = 0;
        }
        const bool dropping = toDrop > 0;
        std::int16_t* const target = dropping ? droppedBlock.data() : output + written * outs;
        // While dropping, the room ends at the frames left to drop, so no wanted frame lands in
        // the drop buffer.
        const std::size_t room = dropping ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                                toDrop, kBlockFrames))
                                          : frames - written;
        std::int32_t consumed = 0;
        const std::int32_t made = resampler->Process(
            inputBlock.data() + blockTaken * outs, static_cast<std::int32_t>(blockFrames - blockTaken),
            ratio, target, static_cast<std::int32_t>(std::min<std::size_t>(room, INT32_MAX)),
            &consumed);
        // Input not yet consumed stays in the block, and the next pass goes on from it.
        blockTaken += static_cast<std::size_t>(consumed);
        if (dropping) {
            toDrop -= static_cast<std::uint64_t>(made);
        } else {
            written += static_cast<std::size_t>(made);
        }
    }
    return true;
}
