/*
 * Gives the fuzz targets a check that prints the failed condition with its place to stderr and
 * then aborts, whether or not NDEBUG is defined.
 */
#pragma once

// An invariant broken by a fuzz input: abort, so that libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

// The do/while makes this one statement, usable without braces under an if or for.
#define FUZZ_CHECK(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition);           \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (false)
