#include "platform/window.h"

#include <GL/glew.h>

#include "platform/image/image.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window_local.h"

static WINDOW_SLOT window_table[WINDOW_TABLE_SIZE];
static int window_count = 0;
static bool devices_created = false;
static bool headless_mode = false;
static int work_area_width = 0;
static int work_area_height = 0;

SDL_Window *window_table_window(int index) {
    return index >= 0 && index < window_count ? window_table[index].window : nullptr;
}

WINDOW_PLACEMENT window_placement(int screen_width, int screen_height, int width, int height) {
    WINDOW_PLACEMENT p;
    p.left = (screen_width >> 1) - (width >> 1);
    p.top = (screen_height >> 1) - (height >> 1) - 32;
    // A borderless window has no title bar to hang off the screen: its own top rows (the overlay's
    // first line) would be cut.
    if (p.left < 0) p.left = 0;
    if (p.top < 0) p.top = 0;
    return p;
}

void show_error(const char *message) {
    log_warning("Error!", "%s", message);
    // The offscreen driver has nowhere to show a box.
    if (!headless_mode) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Error!", message, nullptr);
}

bool display_available() { return SDL_getenv("DISPLAY") || SDL_getenv("WAYLAND_DISPLAY"); }

void register_window_class(bool headless) {
    bool no_display = !display_available();
    headless_mode = headless || no_display;
    // An explicit SDL_VIDEODRIVER wins over the automatic choice, never over --headless.
    if (headless)
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
    else if (no_display)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log_warning("window", "SDL video: %s", SDL_GetError());
        show_error("Window Registration Failed!");
    }
}

// The work area, or the headless default when the offscreen driver's made-up display is all
// there is.
static void read_work_area() {
    SDL_Rect area{};
    bool offscreen = SDL_GetCurrentVideoDriver() && SDL_strcmp(SDL_GetCurrentVideoDriver(), "offscreen") == 0;
    if (offscreen || SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) {
        area.w = HEADLESS_WIDTH;
        area.h = HEADLESS_HEIGHT;
    }
    work_area_width = area.w;
    work_area_height = area.h;
}

static void window_creation_failed(const char *what) {
    log_warning("window", "%s: %s", what, SDL_GetError());
    show_error("Window Creation Failed!");
}

int create_gl_window(int width, int height) {
    if (window_count >= WINDOW_TABLE_SIZE) {
        log_warning("window", "the window table holds %d windows", WINDOW_TABLE_SIZE);
        return -1;
    }
    int index = window_count++;
    WINDOW_SLOT &slot = window_table[index];

    SDL_Rect screen{};
    SDL_GetDisplayBounds(0, &screen);
    WINDOW_PLACEMENT place = window_placement(screen.w, screen.h, width, height);
    slot.left = screen.x + place.left;
    slot.top = screen.y + place.top;

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);

    slot.window = SDL_CreateWindow("Goodbye SDL :-(", slot.left, slot.top, width, height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS);
    if (!slot.window) {
        window_creation_failed("window");
        return -1;
    }
    slot.context = SDL_GL_CreateContext(slot.window);
    if (!slot.context) {
        window_creation_failed("GL context");
        SDL_DestroyWindow(slot.window);
        slot.window = nullptr;
        return -1;
    }
    SDL_GL_MakeCurrent(slot.window, slot.context);
    SDL_GL_SetSwapInterval(1); // where the driver refuses, its own interval stays
    if (!devices_created) {
        create_input_devices();
        devices_created = true;
    }
    return index;
}

DISPLAY_INFO *create_display(int width, int height) {
    read_work_area();
    if (width <= 0 || height <= 0) {
        width = work_area_width;
        height = work_area_height;
    }
    int index = create_gl_window(width, height);
    if (index < 0) return nullptr;
    static DISPLAY_INFO display;
    display = DISPLAY_INFO{};
    display.width = width;
    display.height = height;
    display.window_index = index;
    SDL_SetWindowTitle(window_table[index].window, "");
    display_info = &display;
    return display_info;
}

void window_show(int index) {
    if (SDL_Window *window = window_table_window(index)) SDL_ShowWindow(window);
}

void window_set_title(int index, const char *title) {
    if (SDL_Window *window = window_table_window(index)) SDL_SetWindowTitle(window, title);
}

std::string window_title(int index) {
    SDL_Window *window = window_table_window(index);
    return window ? SDL_GetWindowTitle(window) : "";
}

void window_present(int index) {
    SDL_Window *window = window_table_window(index);
    if (!window) return;
    SDL_GL_SwapWindow(window);
    // Offscreen, no display refresh paces the frames: unwaited, the software rasterizer queues
    // them as fast as they are issued and holds gigabytes of queued frames.
    if (headless_mode) glFinish();
}

void read_frame_pixels(int width, int height, std::vector<uint8_t> *rgba) {
    rgba->assign(size_t(width) * height * 4, 0);
    // The default read buffer is the one being drawn: the back buffer, or the only one of a
    // single-buffered offscreen surface.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba->data());
    force_opaque(rgba->data(), rgba->size() / 4);
}
