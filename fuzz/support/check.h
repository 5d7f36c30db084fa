#pragma once
// Invariant checks for the fuzz targets. A failed check prints where and what, then
// aborts, so libFuzzer saves the input as a crash and the regression runner fails.
// Works the same with and without the fuzzing engine linked in.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
