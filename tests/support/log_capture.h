// Collects the lines logged through log_warning while it lives, so a test can check what a
// loader said. One at a time: the log has a single hook.
#pragma once
#include <string>
#include <vector>

struct LOG_CAPTURE {
    std::vector<std::string> lines;
    LOG_CAPTURE();
    ~LOG_CAPTURE();
    LOG_CAPTURE(const LOG_CAPTURE &) = delete;
    LOG_CAPTURE &operator=(const LOG_CAPTURE &) = delete;
};
