// A small deterministic generator (64-bit LCG) so that every run writes the same bytes.
#pragma once
#include <cstdint>

struct RANDOM {
    uint64_t state = 1;
    double uniform() { // in [0, 1)
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return double(state >> 11) * (1.0 / 9007199254740992.0);
    }
    double range(double low, double high) { return low + (high - low) * uniform(); }
};
