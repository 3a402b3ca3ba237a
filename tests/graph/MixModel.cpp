/*
 * Works out in memory what the mixer should put out, so that tests can compare the real output
 * with it. MixModel is fed step by step: appended values queue up per input, offsets edit a queue,
 * and Mix turns whole chunks from both queues into output with the gains set at that moment.
 * MixOfWholeStreams gets its result from complete inputs in one pass, without chunks or kept
 * state.
 */
#include "MixModel.h"

#include <algorithm>
#include <cmath>

#include "tarnexmixer.h"

// Half the byte rate is one second of 16-bit values: 176400 bytes per second give a chunk of
// 88200.
MixModel::MixModel(uint32_t byteRate) : avgBytesPerSec(byteRate), chunk(byteRate / 2) {}

void MixModel::Append(int k, const std::vector<int16_t>& values, size_t first, size_t count)
{
    rings[k].insert(rings[k].end(), values.begin() + static_cast<std::ptrdiff_t>(first),
                    values.begin() + static_cast<std::ptrdiff_t>(first + count));
}

HRESULT MixModel::Offset(int k, double amount)
{
    // The product is used as a count of values, not bytes: 0.25 at 176400 bytes per second shifts
    // by 44100 values.
    const double length = std::trunc(std::fabs(amount) * avgBytesPerSec);
    const auto values = static_cast<size_t>(length);
    if (amount < 0) {
        // A drop larger than the queue removes nothing at all.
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
            double sum = rings[0][i] * gains[0] + rings[1][i] * gains[1];
            sum = sum < -32768.0 ? -32768.0 : (sum > 32767.0 ? 32767.0 : sum);
            output.push_back(static_cast<int16_t>(std::trunc(sum)));
        }
        for (auto& ring : rings) {
            ring.erase(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(chunk));
        }
    }
}

std::vector<int16_t> MixOfWholeStreams(const std::vector<int16_t>& values0,
                                       const std::vector<int16_t>& values1, const double gains[2],
                                       const size_t delays[2])
{
    const std::vector<int16_t>* const inputs[2] = {&values0, &values1};
    const size_t length = std::max(delays[0] + values0.size(), delays[1] + values1.size());
    std::vector<int16_t> mixed(length);
    for (size_t i = 0; i < length; ++i) {
        double sum = 0.0;
        for (int k = 0; k < 2; ++k) {
            // Testing the delay first keeps the unsigned subtraction from wrapping.
            const bool inside = i >= delays[k] && i - delays[k] < inputs[k]->size();
            sum += (inside ? (*inputs[k])[i - delays[k]] : 0) * gains[k];
        }
        sum = std::min(32767.0, std::max(-32768.0, sum));
        mixed[i] = static_cast<int16_t>(std::trunc(sum));
    }
    return mixed;
}
