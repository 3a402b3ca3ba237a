#ifndef TARNEX_TESTS_GRAPH_MIXMODEL_H
#define TARNEX_TESTS_GRAPH_MIXMODEL_H

#include <windows.h>

#include <cstdint>
#include <deque>
#include <vector>

// What the mixer must put out, worked out on the side: both inputs' buffered values, the gains,
// and the one-second chunks mixed so far, each value as ExactMixValue gives it.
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

#endif
