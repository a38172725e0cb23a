/*
 * Runs one model load on its own thread: starting it fills the BACKGROUND_LOAD and launches the
 * worker, a flag tells when the result is ready, and taking it joins the thread and moves the
 * result out.
 */
#include "background_load.h"

void background_load_start(BACKGROUND_LOAD &load, const std::string &path, LOAD_OPTIONS options) {
    load.path = path;
    load.start = std::chrono::steady_clock::now();
    options.progress = &load.progress;
    // The worker holds a reference to load, which must stay at the same address until joined;
    // options is copied, with progress already set.
    load.worker = std::thread([&load, options] {
        load.result = model_loader_for(load.path.c_str())->load(load.path.c_str(), options);
        // Stored after the result is written: the release pairs with the acquire in
        // background_load_done, so a reader that sees true also sees the result.
        load.done.store(true, std::memory_order_release);
    });
}

bool background_load_done(const BACKGROUND_LOAD &load) { return load.done.load(std::memory_order_acquire); }

LOAD_RESULT background_load_take(BACKGROUND_LOAD &load) {
    if (load.worker.joinable()) load.worker.join();
    return std::move(load.result);
}

BACKGROUND_LOAD::~BACKGROUND_LOAD() {
    if (worker.joinable()) worker.join();
}
