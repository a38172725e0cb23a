// The program's window and its OpenGL context: a borderless window covering the desktop work
// area, a double-buffered GL 2.1 compatibility context with a 16-bit depth buffer and a swap
// interval of 1. Without a display the SDL offscreen driver gives a real EGL context instead,
// and the program renders exactly as with a window. Windows and contexts live for the whole run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/display.h"

constexpr int WINDOW_TABLE_SIZE = 4;
constexpr int HEADLESS_WIDTH = 1280; // client size without a display, unless one is asked for
constexpr int HEADLESS_HEIGHT = 720;

extern bool quit_requested; // set when the window is closed; the main loop also sets it

struct WINDOW_PLACEMENT {
    int left = 0;
    int top = 0;
};

// Centred on the screen and raised 32 pixels, each half rounding toward minus infinity; never past
// the screen's left or top edge.
WINDOW_PLACEMENT window_placement(int screen_width, int screen_height, int width, int height);

// Picks the video driver (offscreen when headless) and starts SDL video. On failure shows
// "Window Registration Failed!" and carries on: window creation then fails too.
void register_window_class(bool headless);
bool display_available(); // an X11 or Wayland display is named in the environment

// The display record with its window and current GL context; width and height of 0 take the
// work area. Null after "Window Creation Failed!" has been shown.
DISPLAY_INFO *create_display(int width = 0, int height = 0);
int create_gl_window(int width, int height); // window table index, or -1

void show_error(const char *message); // message box titled "Error!", and the same on stderr
void window_show(int index);
// The title the task bar and switcher show; the display starts with an empty one.
void window_set_title(int index, const char *title);
std::string window_title(int index);
void window_present(int index); // buffer swap; headless, it also waits for the frame to be drawn

// The back buffer before the swap: RGBA rows bottom row first, alpha forced opaque.
void read_frame_pixels(int width, int height, std::vector<uint8_t> *rgba);

void raise_process_priority(); // silently does nothing where the system refuses
