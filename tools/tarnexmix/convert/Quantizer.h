// Values on the 16-bit scale (SampleDecoder.h) to 16-bit integers: TPDF dither where asked,
// rounding to the nearest with halves to even, and clipping at full scale, counted.
#ifndef TARNEXMIX_QUANTIZER_H
#define TARNEXMIX_QUANTIZER_H

#include <cstddef>
#include <cstdint>

// The dither of a value: (a + b - 65535) / 65536 LSB, with a and b the two 16-bit halves of
// Hash32(frame + Hash32(kDitherSeed + 65536 x stream + channel)), where frame is the value's
// frame in its input file, channel its channel after the channel map and stream the input's
// number (0 or 1). A triangular distribution on (-1, 1) LSB, mean 0, variance 1/6 LSB^2; a pure
// function of the value's place, so every run, and every cut of a stream into pieces, gives the
// same noise.
constexpr std::uint32_t kDitherSeed = 0x7A9E5C31u;

// Wellons' lowbias32: a bijection of 32 bits with good avalanche.
constexpr std::uint32_t Hash32(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

class Quantizer {
public:
    // dither: add TPDF dither before rounding (--dither tpdf); stream: 0 for INPUT0, 1 for INPUT1.
    Quantizer(bool dither, std::uint32_t stream, std::uint16_t channels);

    // The dither added to the value of `channel` in `frame`, in LSB.
    double DitherOf(std::uint16_t channel, std::uint64_t frame) const;

    // frames x channels values, the first frame at `firstFrame` of the input, to `output`: each
    // value plus its dither, rounded to the nearest integer (halves to even) and held within
    // -32768 .. 32767. Returns how many values of frames in [countFrom, countTo) lay beyond full
    // scale before dither (below -32768 or above +32768), the ones clipping changed.
    std::uint64_t Quantize(const double* values, std::size_t frames, std::uint64_t firstFrame,
                           std::uint64_t countFrom, std::uint64_t countTo,
                           std::int16_t* output) const;

    bool Dithers() const { return dither; }

private:
    bool dither;
    std::uint16_t channels;
    std::uint32_t streamKey;
};

#endif
