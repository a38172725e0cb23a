// How far a load has come, for another thread to show while it runs: a fraction from 0 to 1 that
// the loader raises as it reads. Relaxed stores: it orders nothing, and what is loaded never
// depends on it.
#pragma once
#include <atomic>

using LOAD_PROGRESS = std::atomic<float>;

inline void report_progress(LOAD_PROGRESS *progress, float fraction) {
    if (progress) progress->store(fraction, std::memory_order_relaxed);
}
