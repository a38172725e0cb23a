// Keyboard, mouse and pad state, read once per main-loop iteration. Keys and mouse buttons are
// driven by window events (key_down, mouse_button_down, ...), so tests can feed them directly
// and step the per-iteration state with keyboard_frame_begin / mouse_frame_apply. The records are
// plain globals that live for the whole run; *_create resets them.
#pragma once
#include <cstdint>
#include <string>

constexpr int KEY_SLOTS = 69;
enum {
    KEY_ENTER = 0,
    KEY_ESCAPE = 1,
    KEY_SHIFT = 2, // either shift key
    KEY_LEFT_BRACKET = 3,
    KEY_SPACE = 4,
    KEY_RIGHT_BRACKET = 5,
    KEY_A = 25, // letters take slots 25 to 50 in alphabetical order
    KEY_D = 28,
    KEY_S = 43,
    KEY_W = 47,
    KEY_F1 = 51, // function keys follow the letters: F1 to F12
    KEY_LEFT = 63,
    KEY_RIGHT = 64,
    KEY_UP = 65,
    KEY_DOWN = 66,
    KEY_HOME = 67,
    KEY_NONE = 69,
};
constexpr int key_letter(char upper) { return KEY_A + (upper - 'A'); }
constexpr int key_function(int n) { return KEY_F1 + n - 1; }

constexpr int MOUSE_BUTTON_LEFT = 1;
constexpr int MOUSE_BUTTON_MIDDLE = 2;
constexpr int MOUSE_BUTTON_RIGHT = 3;
constexpr int CLICK_GUARD_MS = 100; // presses this soon after input_timer started are ignored

struct KEYBOARD_STATE {
    bool held[KEY_SLOTS] = {};
    bool pressed[KEY_SLOTS] = {};  // a key-down arrived this iteration
    bool repeated[KEY_SLOTS] = {}; // a press or an auto-repeat happened this iteration
    int last_key = KEY_NONE;
    int repeat_delay = 15;   // iterations before auto-repeat starts; 0 or less disables it
    int repeat_interval = 2; // iterations between repeats, less one
    int delay_count = 0;
    int interval_count = 0;
};

struct MOUSE_STATE {
    float x_norm = 0, y_norm = 0;   // clamped position / client size
    float dx_norm = 0, dy_norm = 0; // motion this iteration / client size
    bool moved = false;
    int x = 0, y = 0; // client pixels, clamped to the client
    int prev_x = 0, prev_y = 0;
    int dx = 0, dy = 0; // unclamped motion this iteration, pixels
    bool held[4] = {};  // slot 1 left, 2 middle, 3 right; 0 stays false
    bool pressed[4] = {};
    bool repeated[4] = {};
    int last_button = 0; // 0: none
    int repeat_delay = 15;
    int repeat_interval = 2;
    int delay_count = 0;
    int interval_count = 0;
    bool wheel_up = false; // turned away from the user this iteration
    bool wheel_down = false;
};

struct RAW_MOUSE_STATE {
    int32_t x = 0, y = 0, z = 0; // relative motion and wheel since the previous poll
    uint8_t buttons[8] = {};     // 0x80 when down
};

// Sticks follow the XInput convention: y points up, raw range -32768..32767.
struct PAD_STATE {
    RAW_MOUSE_STATE raw_mouse;
    float left_stick[2] = {0, 0}; // dead-zoned, about -1..1 (a full diagonal exceeds 1)
    float right_stick[2] = {0, 0};
    int dpad_left = 0, dpad_right = 0, dpad_up = 0, dpad_down = 0; // non-zero when pressed
    int joystick_axes[4] = {0, 0, 0, 0};                           // first joystick's first four axes, -1000..1000
    int button_x = 0, button_a = 0, button_y = 0, button_b = 0;
};

// One reading of pad 0 in XInput terms.
enum : uint16_t {
    PAD_DPAD_UP = 0x0001,
    PAD_DPAD_DOWN = 0x0002,
    PAD_DPAD_LEFT = 0x0004,
    PAD_DPAD_RIGHT = 0x0008,
    PAD_BUTTON_A = 0x1000,
    PAD_BUTTON_B = 0x2000,
    PAD_BUTTON_X = 0x4000,
    PAD_BUTTON_Y = 0x8000,
};
constexpr int LEFT_THUMB_DEAD_ZONE = 7849;
constexpr int RIGHT_THUMB_DEAD_ZONE = 8689;

struct PAD_READING {
    uint16_t buttons = 0;
    int thumb_lx = 0, thumb_ly = 0, thumb_rx = 0, thumb_ry = 0;
};

extern KEYBOARD_STATE keyboard_state;
extern MOUSE_STATE mouse_state;
extern PAD_STATE pad_state;
extern uint8_t raw_keyboard[256]; // one byte per SDL scancode below 256, 0x80 when down

void keyboard_create();
void mouse_create();
void create_input_devices(); // game controller subsystems and the first controller; zeroes pad_state

// Once per main-loop iteration, in this order.
void keyboard_frame_begin();
void mouse_frame_update(); // reads the cursor, then mouse_frame_apply
void poll_input();         // raw devices, pad 0, then every queued window event

void mouse_frame_apply(int cursor_x, int cursor_y); // the update for one cursor reading, client pixels

// Event handlers.
void key_down(int slot);
void key_up(int slot);
void mouse_button_down(int button);
void mouse_button_up(int button);
void mouse_wheel(int delta); // > 0: away from the user

// The path of a file dropped onto the window since the last call, and forgets it; "" for none.
std::string take_dropped_file();
void file_dropped(const char *path); // the handler

// Puts the cursor and the mouse record at a client position, with no motion this iteration.
void pin_cursor(int x, int y);
void cursor_show(bool shown);

// Pad arithmetic.
void apply_dead_zone(int x, int y, int dead_zone, float out[2]);
void pad_apply(const PAD_READING &reading);
int pad_axis_from_sdl(int16_t value, bool y_axis); // SDL's y points down: negated, kept in range
