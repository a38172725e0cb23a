#include "runtime/step_gate.h"

#include <cmath>

#include "platform/clock.h"

STEP_GATE step_gate;

void step_gate_start() { step_gate.last_step_time = step_gate.next_step_time = clock_seconds(); }

bool step_due() {
    float elapsed = clock_seconds() - step_gate.last_step_time;
    if (elapsed > STEP_LENGTH) {
        float next = float(double(step_gate.next_step_time) + double(STEP_LENGTH));
        // Where floats are more than two steps apart (a time line past 262144 s) the sum rounds
        // back to where it was, and the catch-up would never end: move on by one float at least.
        if (next == step_gate.next_step_time) next = std::nextafter(next, INFINITY);
        step_gate.last_step_time = step_gate.next_step_time;
        step_gate.next_step_time = next;
        return true;
    }
    // A clock that ran backwards would ask for more than a step; it never waits longer.
    float left_ms = (STEP_LENGTH - elapsed) * 1000.0f;
    clock_sleep_ms(left_ms < STEP_LENGTH * 1000.0f ? uint32_t(left_ms) : uint32_t(STEP_LENGTH * 1000.0f));
    return false;
}
