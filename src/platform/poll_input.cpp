/*
 * Takes one snapshot of the raw devices and pad, then dispatches the queued events.
 */
#include "platform/input.h"
#include "platform/input_local.h"

#include <cstring>

uint8_t raw_keyboard[256] = {};
static int wheel_since_poll = 0;

void raw_mouse_wheel(int delta) { wheel_since_poll += delta; }

static void poll_raw_keyboard() {
    int count = 0;
    const uint8_t *keys = SDL_GetKeyboardState(&count);
    for (int i = 0; i < 256; i++) raw_keyboard[i] = keys && i < count && keys[i] ? 0x80 : 0;
}

static void poll_raw_mouse() {
    RAW_MOUSE_STATE &raw = pad_state.raw_mouse;
    // SDL reports motion since the previous call, so another caller would take part of it.
    uint32_t buttons = SDL_GetRelativeMouseState(&raw.x, &raw.y);
    // Wheel turns handled by pump_events below reach raw.z at the next poll.
    raw.z = wheel_since_poll;
    wheel_since_poll = 0;
    for (int i = 0; i < 8; i++) raw.buttons[i] = buttons & SDL_BUTTON(i + 1) ? 0x80 : 0;
}

void poll_input() {
    poll_raw_keyboard();
    poll_raw_mouse();
    poll_joystick();
    poll_pad();
    pump_events();
}
