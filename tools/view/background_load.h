// One file loaded on a worker thread: the loader builds the tree on the CPU there, and the main
// thread takes the result once the worker says it is done (the GL upload is the main thread's).
// The fraction done is readable at any time for the loading screen.
#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "import/model_loaders.h"

struct BACKGROUND_LOAD {
    std::string path;
    std::chrono::steady_clock::time_point start;
    LOAD_PROGRESS progress{0};
    std::atomic<bool> done{false};
    LOAD_RESULT result; // the worker's until done
    std::thread worker;
    ~BACKGROUND_LOAD(); // waits for the worker
};

// Starts loading path; the load keeps path and options as they are now.
void background_load_start(BACKGROUND_LOAD &load, const std::string &path, LOAD_OPTIONS options);
bool background_load_done(const BACKGROUND_LOAD &load);
// Waits for the worker and hands over its result.
LOAD_RESULT background_load_take(BACKGROUND_LOAD &load);
