/*
 * Turns cursor readings and button events into one global record of position, motion, clicks and
 * auto-repeat. mouse_frame_update makes the desktop cursor relative to the window and passes it to
 * mouse_frame_apply, which also clears the last iteration's presses and wheel flags. Events
 * handled after that set them again for the current iteration.
 */
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/input.h"
#include "platform/input_local.h"
#include "platform/window_local.h"

#include <algorithm>

MOUSE_STATE mouse_state;

void mouse_create() { mouse_state = MOUSE_STATE{}; }

static int client_width() { return display_info ? display_info->width : 0; }
static int client_height() { return display_info ? display_info->height : 0; }

// Divided in double precision; 0 while there is no client area to divide by.
static float ratio(int value, int size) { return size > 0 ? float(double(value) / size) : 0.0f; }

void mouse_button_down(int button) {
    // A guarded press is dropped whole: held stays false too, so keeping the button down does
    // nothing later.
    if (elapsed_ms(input_timer) < CLICK_GUARD_MS) return;
    MOUSE_STATE &m = mouse_state;
    m.held[button] = m.pressed[button] = m.repeated[button] = true;
    m.last_button = button;
    m.delay_count = m.repeat_delay;
    m.interval_count = 0;
}

void mouse_button_up(int button) { mouse_state.held[button] = false; }

void mouse_wheel(int delta) {
    if (delta > 0)
        mouse_state.wheel_up = true;
    else if (delta < 0)
        mouse_state.wheel_down = true;
}

void mouse_frame_apply(int cursor_x, int cursor_y) {
    MOUSE_STATE &m = mouse_state;
    int width = client_width(), height = client_height();
    // prev_x is a clamped position: at width 800, with prev_x 799 and the cursor resting at 850,
    // dx is 51 each iteration while moved stays false.
    m.dx = cursor_x - m.prev_x;
    m.dy = cursor_y - m.prev_y;
    // The lower bound is applied last, so a width of 0, where width - 1 is -1, still gives 0.
    m.x = std::max(0, std::min(cursor_x, width - 1));
    m.y = std::max(0, std::min(cursor_y, height - 1));
    m.x_norm = ratio(m.x, width);
    m.y_norm = ratio(m.y, height);
    m.dx_norm = ratio(m.dx, width);
    m.dy_norm = ratio(m.dy, height);
    m.moved = m.x != m.prev_x || m.y != m.prev_y;
    if (m.moved) {
        m.prev_x = m.x;
        m.prev_y = m.y;
    }
    for (int b = 0; b < 4; b++) m.pressed[b] = m.repeated[b] = false;
    m.wheel_up = m.wheel_down = false;
    if (m.last_button != 0 && m.repeat_delay > 0 && m.held[m.last_button] &&
        repeat_tick(m.repeat_interval, &m.delay_count, &m.interval_count))
        m.repeated[m.last_button] = true;
}

void mouse_frame_update() {
    int x = 0, y = 0;
    SDL_Window *window = window_table_window(0);
    if (window) {
        int window_x = 0, window_y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        SDL_GetWindowPosition(window, &window_x, &window_y);
        x -= window_x;
        y -= window_y;
    }
    mouse_frame_apply(x, y);
}

void pin_cursor(int px, int py) {
    MOUSE_STATE &m = mouse_state;
    m.dx = m.dy = 0;
    // The previous position moves too, so the next reading at this spot shows no motion from the
    // jump.
    m.x = m.prev_x = px;
    m.y = m.prev_y = py;
    m.x_norm = ratio(px, client_width());
    m.y_norm = ratio(py, client_height());
    m.dx_norm = m.dy_norm = 0;
    SDL_Window *window = window_table_window(display_info ? display_info->window_index : 0);
    if (window) SDL_WarpMouseInWindow(window, px, py);
}

void cursor_show(bool shown) { SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE); }
