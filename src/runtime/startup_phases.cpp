/*
 * Keeps a static table of named durations, each measured from the previous mark, so the begin call
 * has to come first and the print last.
 */
#include "runtime/startup_phases.h"

#include "platform/clock.h"

constexpr int MAX_PHASES = 16;

struct STARTUP_PHASE {
    const char *name;
    double seconds;
};

static STARTUP_PHASE phases[MAX_PHASES];
static int phase_count = 0;
static double started = 0;
static double last_mark = 0;

void startup_phases_begin() {
    phase_count = 0;
    started = last_mark = clock_wall_seconds();
}

void startup_phase_end(const char *name) {
    const double now = clock_wall_seconds();
    // Past 16 phases the name is dropped, but the mark still moves on.
    if (phase_count < MAX_PHASES) phases[phase_count++] = {name, now - last_mark};
    last_mark = now;
}

void startup_phases_print(FILE *out) {
    fprintf(out, "stats: start-up %.3f s:", last_mark - started);
    for (int i = 0; i < phase_count; i++) fprintf(out, "%s %s %.3f", i ? "," : "", phases[i].name, phases[i].seconds);
    fputc('\n', out);
}
