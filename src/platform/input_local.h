// Shared by the keyboard and mouse records: the auto-repeat countdown and the SDL-facing parts
// of input that the event pump calls.
#pragma once
#include <SDL2/SDL.h>

// One iteration of auto-repeat for a held key or button; true when it repeats now.
inline bool repeat_tick(int repeat_interval, int *delay_count, int *interval_count) {
    if (*delay_count > 0) {
        --*delay_count;
        return false;
    }
    if (*interval_count > 0) {
        --*interval_count;
        return false;
    }
    *interval_count = repeat_interval;
    return true;
}

int key_slot_from_keycode(SDL_Keycode key); // KEY_NONE for keys the program does not map
void pad_device_added(int device_index);
void pad_device_removed(SDL_JoystickID instance);
void raw_mouse_wheel(int delta);
void poll_joystick();
void poll_pad();
void pump_events(); // the window procedure: every queued event to its handler
