#ifndef TARNEX_BENCH_COPYVALUES_H
#define TARNEX_BENCH_COPYVALUES_H

#include <cstdint>

// The memory-speed reference for the mixing arithmetic: output[i] = values0[i] ^ values1[i]
// reads and writes exactly the bytes a mix does, with no arithmetic to speak of. Runs at the
// widest width the processor has (XorValuesWidth).
void XorValues(const int16_t* values0, const int16_t* values1, int16_t* output, int32_t count);
const char* XorValuesWidth();

// The AVX2 form; only where CpuHasAvx2().
void XorValuesAvx2(const int16_t* values0, const int16_t* values1, int16_t* output, int32_t count);

#endif
