/*
 * Turns key events into held, pressed and repeated flags in one global record.
 * keyboard_frame_begin clears the last iteration's flags and steps auto-repeat; the key events
 * handled after it set them anew, so a press stays visible until its next call.
 */
#include "platform/input.h"
#include "platform/input_local.h"

KEYBOARD_STATE keyboard_state;

void keyboard_create() { keyboard_state = KEYBOARD_STATE{}; }

int key_slot_from_keycode(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return KEY_A + (key - SDLK_a);
    if (key >= SDLK_F1 && key <= SDLK_F12) return KEY_F1 + (key - SDLK_F1);
    switch (key) {
    case SDLK_RETURN: return KEY_ENTER;
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_SPACE: return KEY_SPACE;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_UP: return KEY_UP;
    case SDLK_DOWN: return KEY_DOWN;
    case SDLK_HOME: return KEY_HOME;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return KEY_SHIFT;
    case SDLK_LEFTBRACKET: return KEY_LEFT_BRACKET;
    case SDLK_RIGHTBRACKET: return KEY_RIGHT_BRACKET;
    default: return KEY_NONE;
    }
}

// slot must be below KEY_SLOTS; KEY_NONE equals it and would index one past the arrays.
void key_down(int slot) {
    KEYBOARD_STATE &k = keyboard_state;
    k.held[slot] = k.pressed[slot] = k.repeated[slot] = true;
    k.last_key = slot;
    // With the defaults 15 and 2, the 15 frame begins after the press only count down, the 16th
    // repeats, then the 19th and 22nd.
    k.delay_count = k.repeat_delay;
    k.interval_count = 0;
}

void key_up(int slot) { keyboard_state.held[slot] = false; }

void keyboard_frame_begin() {
    KEYBOARD_STATE &k = keyboard_state;
    for (int i = 0; i < KEY_SLOTS; i++) k.pressed[i] = k.repeated[i] = false;
    // last_key survives the release; the held test is what stops the repeat.
    if (k.last_key != KEY_NONE && k.repeat_delay > 0 && k.held[k.last_key] &&
        repeat_tick(k.repeat_interval, &k.delay_count, &k.interval_count))
        k.repeated[k.last_key] = true;
}
