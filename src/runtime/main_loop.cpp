#include "runtime/main_loop.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "runtime/startup_phases.h"
#include "runtime/step_gate.h"
#include "platform/image/picture_write.h"
#include "platform/platform.h"
#include "render/capture_save.h"
#include "render/stats.h"
#include "render/render_world.h"
#include "render/shader.h"

APP_PROGRAM app_program;
MAIN_LOOP_STATE main_loop_state;

static std::vector<uint8_t> last_frame; // RGBA, bottom row first; empty until a frame is kept
static int last_frame_width = 0;
static int last_frame_height = 0;

// Only the frame that will turn out to be the last needs reading back; without a frame limit
// any frame may be.
static bool keep_this_frame(const APP_OPTIONS &options) {
    if (options.screenshot.empty()) return false;
    return options.frames == 0 || display_info->frame_count + 1 >= options.frames;
}

static bool held_before[KEY_SLOTS]; // keyboard_state.held at the end of the previous iteration

bool key_tapped(int slot) { return keyboard_state.pressed[slot] && !held_before[slot]; }

void main_loop_iteration(const APP_OPTIONS &options) {
    if (options.fixed_time) clock_manual_advance(2);
    main_loop_state.iterations++;
    forget_current_program(); // the frame's first draw switches programs again
    keyboard_frame_begin();
    mouse_frame_update();
    poll_input();
    if (keyboard_state.pressed[KEY_ESCAPE]) {
        quit_requested = true; // no step and no frame in this iteration
        return;
    }
    if (key_tapped(KEY_F1)) stats_toggle_overlay();
    if (app_program.handle_input) app_program.handle_input();
    while (step_due()) {
        app_program.update_step();
        main_loop_state.steps++;
        stats_count_step();
    }
    const bool capture_due = app_program.world && app_program.world->capture_requested; // this frame takes it
    app_program.render_frame();
    if (capture_due) sound_play_effect();
    if (display_info->present) {
        if (keep_this_frame(options)) {
            last_frame_width = display_info->width;
            last_frame_height = display_info->height;
            read_frame_pixels(last_frame_width, last_frame_height, &last_frame);
        }
        window_present(display_info->window_index);
    }
    std::copy(std::begin(keyboard_state.held), std::end(keyboard_state.held), held_before);
    stats_frame_end(clock_wall_seconds()); // real time, even with --fixed-time
    display_info->frame_count++;
    if (options.frames > 0 && display_info->frame_count >= options.frames) quit_requested = true;
}

int run_main_loop(const APP_OPTIONS &options) {
    set_capture_directory(options.capture_dir.c_str());
    stats_reset(options.stats);
    if (options.fixed_time) clock_manual_advance(1);
    if (!quit_requested) {
        main_loop_iteration(options);
        startup_phase_end("first frame");
    }
    while (!quit_requested) main_loop_iteration(options);
    if (options.stats) {
        stats_print_summary(stderr);
        startup_phases_print(stderr);
    }
    if (options.screenshot.empty()) return 0;
    if (last_frame.empty()) {
        log_warning("screenshot", "%s: no frame was presented", options.screenshot.c_str());
        return 1;
    }
    const bool written =
        picture_write(options.screenshot.c_str(), last_frame_width, last_frame_height, last_frame.data(), true);
    return written ? 0 : 1;
}
