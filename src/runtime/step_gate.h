// The fixed-step gate: simulation advances in steps of STEP_LENGTH, as many per main-loop
// iteration as real time calls for, with no cap. Times are single-precision seconds on the
// clock_seconds time line; last_step_time trails the schedule by one step, so the first two
// steps fall due together and step k after that once the clock passes start + k steps.
#pragma once

#include "scene/scene.h" // STEP_LENGTH

struct STEP_GATE {
    float last_step_time = 0;
    float next_step_time = 0;
};

extern STEP_GATE step_gate;

void step_gate_start(); // both times = now
// True when a step is due (and counts it as run). Otherwise sleeps for what is left of the
// step, truncated to whole milliseconds, and returns false.
bool step_due();
