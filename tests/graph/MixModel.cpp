/*
 * Works out the expected mix from one queue of values per input. Appended values wait there,
 * Offset shortens a queue at its front or lengthens it at its end, and Mix turns whole chunks into
 * output with the gains set when it is called.
 */
#include "MixModel.h"

#include <cmath>

#include "ExactMix.h"
#include "tarnexmixer.h"

MixModel::MixModel(uint32_t byteRate) : avgBytesPerSec(byteRate), chunk(byteRate / 2) {}

void MixModel::Append(int k, const std::vector<int16_t>& values, size_t first, size_t count)
{
    rings[k].insert(rings[k].end(), values.begin() + static_cast<std::ptrdiff_t>(first),
                    values.begin() + static_cast<std::ptrdiff_t>(first + count));
}

HRESULT MixModel::Offset(int k, double amount)
{
    // The product is taken as a count of 16-bit values: at 176400 bytes a second, -0.125 gives
    // 22050.
    const double length = std::trunc(std::fabs(amount) * avgBytesPerSec);
    const auto values = static_cast<size_t>(length);
    if (amount < 0) {
        // A queue that is too short keeps all its values.
        if (rings[k].size() < values) {
            return TARNEX_S_OFFSET_TOO_LARGE;
        }
        rings[k].erase(rings[k].begin(), rings[k].begin() + static_cast<std::ptrdiff_t>(values));
    } else if (amount > 0) {
        rings[k].insert(rings[k].end(), values, int16_t{0});
    }
    return S_OK;
}

void MixModel::Mix()
{
    while (rings[0].size() >= chunk && rings[1].size() >= chunk) {
        for (size_t i = 0; i < chunk; ++i) {
            output.push_back(ExactMixValue(rings[0][i], rings[1][i], gains[0], gains[1]));
        }
        for (auto& ring : rings) {
            ring.erase(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
    }
}
