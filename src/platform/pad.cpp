/*
 * Reads pad 0 through two SDL handles, one as a mapped game controller and one as a raw joystick,
 * which device events open and close. poll_pad gathers a PAD_READING that pad_apply turns into
 * dead-zoned sticks and button flags; poll_joystick fills the scaled axes. Both write dpad_left
 * and dpad_right, so poll_pad, which poll_input runs second, has the last word while a controller
 * is open.
 */
#include "platform/input.h"
#include "platform/input_local.h"

#include <cmath>

PAD_STATE pad_state;

static SDL_GameController *pad = nullptr; // pad 0
static SDL_Joystick *joystick = nullptr;  // the raw controller

void apply_dead_zone(int x, int y, int dead_zone, float out[2]) {
    // Up to 2^31 at (-32768, -32768): formed in 64 bits, then rounded to float as the sum of
    // squares is, and rooted in double precision.
    int64_t squares = int64_t(x) * x + int64_t(y) * y;
    float magnitude = float(std::sqrt(double(float(squares))));
    // With a positive dead zone this also catches a centred stick, whose magnitude of 0 would be a
    // divisor below.
    if (magnitude < float(dead_zone)) {
        out[0] = out[1] = 0;
        return;
    }
    // Not clamped: a full diagonal reaches about 1.54.
    float n = (magnitude - float(dead_zone)) / float(32767 - dead_zone);
    // Direction is kept while the length restarts from 0 at the dead zone's edge: (20000, 0) with
    // dead zone 7849 gives 12151 / 24918, about 0.49.
    out[0] = float(x) / magnitude * n;
    out[1] = float(y) / magnitude * n;
}

void pad_apply(const PAD_READING &r) {
    PAD_STATE &p = pad_state;
    apply_dead_zone(r.thumb_lx, r.thumb_ly, LEFT_THUMB_DEAD_ZONE, p.left_stick);
    apply_dead_zone(r.thumb_rx, r.thumb_ry, RIGHT_THUMB_DEAD_ZONE, p.right_stick);
    // Each field keeps its mask bit, so a pressed button_y is 0x8000, not 1; test for non-zero.
    p.dpad_up = r.buttons & PAD_DPAD_UP;
    p.dpad_down = r.buttons & PAD_DPAD_DOWN;
    p.dpad_left = r.buttons & PAD_DPAD_LEFT;
    p.dpad_right = r.buttons & PAD_DPAD_RIGHT;
    p.button_a = r.buttons & PAD_BUTTON_A;
    p.button_b = r.buttons & PAD_BUTTON_B;
    p.button_x = r.buttons & PAD_BUTTON_X;
    p.button_y = r.buttons & PAD_BUTTON_Y;
}

int pad_axis_from_sdl(int16_t value, bool y_axis) {
    if (!y_axis) return value;
    // Negating -32768 would give 32768, one past the top of the stick range.
    return value == -32768 ? 32767 : -value;
}

void pad_device_added(int device_index) {
    // An open handle is kept, so a device reported both by the start-up loop and by an event is
    // not opened twice. The two handles can be different devices when the first joystick has no
    // controller mapping.
    if (!pad && SDL_IsGameController(device_index)) pad = SDL_GameControllerOpen(device_index);
    if (!joystick) joystick = SDL_JoystickOpen(device_index);
}

void pad_device_removed(SDL_JoystickID instance) {
    // SDL identifies a removed device by instance id, not by the index used to open it.
    if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == instance) {
        SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    if (joystick && SDL_JoystickInstanceID(joystick) == instance) {
        SDL_JoystickClose(joystick);
        joystick = nullptr;
    }
}

void create_input_devices() {
    pad_state = PAD_STATE{};
    SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
    for (int i = 0; i < SDL_NumJoysticks(); i++) pad_device_added(i);
}

// The raw controller: axes scaled to -1000..1000, left and right from the hat or the X axis.
void poll_joystick() {
    if (!joystick) return;
    PAD_STATE &p = pad_state;
    int axes = SDL_JoystickNumAxes(joystick);
    for (int i = 0; i < 4; i++) {
        int value = i < axes ? SDL_JoystickGetAxis(joystick, i) : 0;
        p.joystick_axes[i] = int(std::lround(std::fmax(-1000.0, value * 1000.0 / 32767)));
    }
    uint8_t hat = SDL_JoystickNumHats(joystick) > 0 ? SDL_JoystickGetHat(joystick, 0) : SDL_HAT_CENTERED;
    // The hat must point straight left or right; on a diagonal such as SDL_HAT_LEFTUP the axis
    // alone decides, past a quarter of its travel.
    p.dpad_left = hat == SDL_HAT_LEFT || p.joystick_axes[0] < -250;
    p.dpad_right = hat == SDL_HAT_RIGHT || p.joystick_axes[0] > 250;
}

// Pad 0 in XInput terms; with no pad nothing changes, so a stick keeps its last value.
void poll_pad() {
    if (!pad) return;
    struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } const buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_A, PAD_BUTTON_A},          {SDL_CONTROLLER_BUTTON_B, PAD_BUTTON_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_BUTTON_X},          {SDL_CONTROLLER_BUTTON_Y, PAD_BUTTON_Y},
    };
    PAD_READING r;
    for (const auto &b : buttons)
        if (SDL_GameControllerGetButton(pad, b.button)) r.buttons |= b.bit;
    r.thumb_lx = pad_axis_from_sdl(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX), false);
    r.thumb_ly = pad_axis_from_sdl(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY), true);
    r.thumb_rx = pad_axis_from_sdl(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX), false);
    r.thumb_ry = pad_axis_from_sdl(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY), true);
    pad_apply(r);
}
