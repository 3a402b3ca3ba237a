#ifndef TARNEX_TESTS_GRAPH_MIXMODEL_H
#define TARNEX_TESTS_GRAPH_MIXMODEL_H

#include <windows.h>

#include <cstdint>
#include <deque>
#include <vector>

// What the mixer must put out, worked out on the side: both inputs' buffered values, the gains,
// and the one-second chunks mixed so far. Each output value is trunc(clip(a x g0 + b x g1)).
class MixModel {
public:
    explicit MixModel(uint32_t avgBytesPerSec);

    void Append(int k, const std::vector<int16_t>& values, size_t first, size_t count);
    void SetGain(int k, double gain) { gains[k] = gain; }
    // The shift AdjustInputOffset makes, and the answer it must give.
    HRESULT Offset(int k, double amount);
    // Mixes chunk after chunk while both inputs hold one.
    void Mix();

    const std::vector<int16_t>& Output() const { return output; }
    size_t OutputBytes() const { return output.size() * sizeof(int16_t); }
    size_t Buffered(int k) const { return rings[k].size(); }

private:
    const uint32_t avgBytesPerSec;
    const size_t chunk;
    std::deque<int16_t> rings[2];
    double gains[2] = {0.5, 0.5};
    std::vector<int16_t> output;
};

// The exact mix of two whole streams, worked out on its own: input k delayed by delays[k] values
// of silence, the shorter padded with silence to the longer's end, and value i =
// trunc(clip(a[i] x gains[0] + b[i] x gains[1])).
std::vector<int16_t> MixOfWholeStreams(const std::vector<int16_t>& values0,
                                       const std::vector<int16_t>& values1, const double gains[2],
                                       const size_t delays[2]);

#endif
