/*
 * Appends logged lines to the capture until its destructor unhooks.
 */
#include "log_capture.h"

#include "platform/log.h"

LOG_CAPTURE::LOG_CAPTURE() {
    log_set_hook([this](const std::string &line) { lines.push_back(line); });
}

LOG_CAPTURE::~LOG_CAPTURE() { log_set_hook(nullptr); }
