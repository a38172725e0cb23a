// The main loop: input, the due update steps, one frame, the buffer swap, until Escape, a
// close request or the --frames limit. What a step and a frame do is the program's (app_program):
// the demo and the model viewer run the same loop. F1 shows or hides the statistics overlay; the effect
// sound plays for every frame that takes a right-click capture. Options that shape a run act here: --fixed-time,
// --frames, --screenshot, --capture-dir (handed to the capture pass) and --stats (the summary
// on stderr at exit).
#pragma once
#include <cstdint>

#include "runtime/options.h"

// --fixed-time counts half steps: the loop starts half a step past the step schedule and each
// iteration moves the clock one whole step, so the step gate never compares a tie. The first
// iteration runs two steps, the next ones one each; after about 8600 iterations the schedule's
// single-precision rounding has drifted far enough that an iteration now and then runs two.
constexpr uint64_t FIXED_TIME_FREQUENCY = 180;

struct RENDER_WORLD;

struct APP_PROGRAM {
    void (*update_step)() = nullptr;  // one fixed step
    void (*render_frame)() = nullptr; // one frame into the back buffer
    void (*handle_input)() = nullptr; // once per iteration after input is read, before the steps; may be null
    RENDER_WORLD *world = nullptr;    // the world render_frame draws, when it takes that world's capture requests
};

extern APP_PROGRAM app_program; // set by the program's start-up before the loop runs

struct MAIN_LOOP_STATE {
    uint64_t iterations = 0;
    uint64_t steps = 0; // update steps run
};

extern MAIN_LOOP_STATE main_loop_state;

void main_loop_iteration(const APP_OPTIONS &options);
// Key-downs include the system's auto-repeats: a tap is a press that found the key up at the end
// of the previous iteration, so that holding a key does not flicker what it toggles. F1 toggles
// the statistics overlay this way.
bool key_tapped(int slot);
// Runs iterations until quit_requested, then writes the screenshot if one was asked for.
// Returns the exit code: 0, or 1 when the screenshot could not be written.
int run_main_loop(const APP_OPTIONS &options);
