#include "platform/window.h"

#include <sys/resource.h>

// Above normal, as far as the system lets an unprivileged process go (usually not at all).
void raise_process_priority() { setpriority(PRIO_PROCESS, 0, -10); }
