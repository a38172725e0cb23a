// How long each phase of start-up took, on the wall clock (real time even with --fixed-time), for
// the --stats summary. Each mark ends the phase that began at the previous mark.
#pragma once
#include <cstdio>

void startup_phases_begin();              // at the top of main
void startup_phase_end(const char *name); // a string literal: it is kept, not copied
void startup_phases_print(FILE *out);     // "stats: start-up S s: name S, ..." on one line
