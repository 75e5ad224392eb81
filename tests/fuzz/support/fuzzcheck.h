// A broken property names itself before the fuzzer records the input.
#pragma once

#include <cstdio>
#include <cstdlib>

// Aborts the process when the condition is false, after printing its source text and line to
// stderr. Unlike assert, it stays active under NDEBUG. The do-while wrapper makes it a single
// statement, so it can stand unbraced before an else.
#define FUZZ_CHECK(condition)                                                              \
    do                                                                                     \
    {                                                                                      \
        if (!(condition))                                                                  \
        {                                                                                  \
            std::fprintf(stderr, "property broken: %s (line %d)\n", #condition, __LINE__); \
            std::abort();                                                                  \
        }                                                                                  \
    } while (false)
