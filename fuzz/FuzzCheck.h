#ifndef TARNEX_FUZZ_FUZZCHECK_H
#define TARNEX_FUZZ_FUZZCHECK_H

#include <cstdio>
#include <cstdlib>

// A failed check ends the run the way a sanitizer report does, so libFuzzer keeps the input.
#define FUZZ_CHECK(condition, ...)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #condition);     \
            std::fprintf(stderr, __VA_ARGS__);                                                     \
            std::fputc('\n', stderr);                                                              \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

#endif
