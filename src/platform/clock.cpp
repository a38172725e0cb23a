#include "platform/clock.h"

#include <SDL2/SDL.h>

MANUAL_CLOCK manual_clock;
TIMER input_timer;

// Counted from the first read. SDL's counter starts at boot, and seconds since boot in single
// precision are too coarse for the step gate on a machine that has been up for a day: past
// 65536 s a step rounds to 7.8 ms and the simulation runs 42% fast, past 262144 s it cannot
// advance at all.
static bool sdl_counter(uint64_t *counter) {
    static const uint64_t origin = SDL_GetPerformanceCounter();
    *counter = SDL_GetPerformanceCounter() - origin;
    return true;
}

static bool sdl_frequency(uint64_t *frequency) {
    *frequency = SDL_GetPerformanceFrequency();
    return true;
}

static void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }

static bool manual_counter(uint64_t *counter) {
    *counter = manual_clock.counter;
    return true;
}

static bool manual_frequency(uint64_t *frequency) {
    *frequency = manual_clock.frequency;
    return true;
}

static void manual_sleep(uint32_t ms) {
    manual_clock.last_sleep_ms = ms;
    manual_clock.sleep_calls++;
}

static const CLOCK_SOURCE performance_counter = {sdl_counter, sdl_frequency, sdl_sleep};
static const CLOCK_SOURCE manual_source = {manual_counter, manual_frequency, manual_sleep};
static CLOCK_SOURCE source = performance_counter;

void clock_set_source(const CLOCK_SOURCE *replacement) { source = replacement ? *replacement : performance_counter; }

void clock_use_manual(uint64_t frequency, uint64_t start) {
    manual_clock = MANUAL_CLOCK{};
    manual_clock.frequency = frequency;
    manual_clock.counter = start;
    source = manual_source;
}

void clock_manual_advance(uint64_t counts) { manual_clock.counter += counts; }

static uint64_t read_counter() {
    uint64_t counter = 0;
    return source.read_counter(&counter) ? counter : 1;
}

// A frequency of 0 would divide by zero below; it is treated like an unreadable one.
static uint64_t read_frequency() {
    uint64_t frequency = 0;
    return source.read_frequency(&frequency) && frequency != 0 ? frequency : UINT64_MAX;
}

float clock_seconds() {
    uint64_t frequency = read_frequency();
    uint64_t counter = read_counter();
    return float(double(counter) / double(frequency));
}

void clock_sleep_ms(uint32_t ms) { source.sleep_ms(ms); }

double clock_wall_seconds() { return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency()); }

TIMER timer_create() {
    TIMER timer;
    timer.frequency = read_frequency();
    timer.start = read_counter();
    return timer;
}

uint64_t elapsed_ms(const TIMER &timer) {
    uint64_t frequency = timer.frequency != 0 ? timer.frequency : UINT64_MAX;
    return (read_counter() - timer.start) * 1000 / frequency;
}
