// Time: the performance counter read as single-precision seconds for the step gate, and the
// millisecond TIMER of the start-up click guard. The counter comes from a replaceable source:
// by default the SDL performance counter counted from its first read (the program's start), a
// manual counter for tests and reproducible runs.
#pragma once
#include <cstdint>

// Each read reports false when its value cannot be had; the fallbacks are then counter 1 and
// frequency 2^64 - 1.
struct CLOCK_SOURCE {
    bool (*read_counter)(uint64_t *counter) = nullptr;
    bool (*read_frequency)(uint64_t *frequency) = nullptr; // counts per second
    void (*sleep_ms)(uint32_t ms) = nullptr;
};

// A counter that only moves when told to; sleeping is recorded, never waited for.
struct MANUAL_CLOCK {
    uint64_t counter = 0;
    uint64_t frequency = 1;
    uint32_t last_sleep_ms = 0; // the most recent request
    uint32_t sleep_calls = 0;
};

struct TIMER {
    uint64_t start = 0;     // counter at creation
    uint64_t frequency = 0; // counts per second
};

extern MANUAL_CLOCK manual_clock;
extern TIMER input_timer; // the click guard's timer, created at start-up

void clock_set_source(const CLOCK_SOURCE *source); // null restores the performance counter
void clock_use_manual(uint64_t frequency, uint64_t start);
void clock_manual_advance(uint64_t counts);

float clock_seconds(); // counter / frequency, rounded to float: seconds on the counter's own time line
void clock_sleep_ms(uint32_t ms);
double clock_wall_seconds(); // always the real performance counter, whatever the source

TIMER timer_create();
uint64_t elapsed_ms(const TIMER &timer); // (counter - start) * 1000 / frequency, truncated
