/*
 * Drains SDL's event queue and routes the kinds it knows to the keyboard, mouse and pad handlers;
 * other kinds are ignored. Quit requests and dropped files are kept as state instead, a flag and a
 * path, to be picked up later.
 */
#include "platform/input.h"
#include "platform/input_local.h"
#include "platform/window.h"

bool quit_requested = false;
static std::string dropped_file;

// A second drop before the first is taken replaces it, and a null path clears it.
void file_dropped(const char *path) { dropped_file = path ? path : ""; }

// The swap empties the stored path as it hands it over, so each drop is taken once.
std::string take_dropped_file() {
    std::string path;
    path.swap(dropped_file);
    return path;
}

static int mouse_button_slot(uint8_t button) {
    if (button == SDL_BUTTON_LEFT) return MOUSE_BUTTON_LEFT;
    if (button == SDL_BUTTON_MIDDLE) return MOUSE_BUTTON_MIDDLE;
    if (button == SDL_BUTTON_RIGHT) return MOUSE_BUTTON_RIGHT;
    return 0;
}

static void dispatch_event(const SDL_Event &e) {
    switch (e.type) {
    case SDL_QUIT: quit_requested = true; break;
    case SDL_WINDOWEVENT:
        // The window stays alive (hidden) so that the iteration in progress can finish its
        // frame against it.
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            SDL_HideWindow(SDL_GetWindowFromID(e.window.windowID));
            quit_requested = true;
        }
        break;
    case SDL_KEYDOWN: // auto-repeats included
    case SDL_KEYUP: {
        int slot = key_slot_from_keycode(e.key.keysym.sym);
        if (slot == KEY_NONE) break;
        if (e.type == SDL_KEYDOWN)
            key_down(slot);
        else
            key_up(slot);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int slot = mouse_button_slot(e.button.button);
        if (slot == 0) break;
        if (e.type == SDL_MOUSEBUTTONDOWN)
            mouse_button_down(slot);
        else
            mouse_button_up(slot);
        break;
    }
    case SDL_MOUSEWHEEL: {
        // A flipped wheel reports its sign reversed, so y = -1 becomes 1 here.
        int delta = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        mouse_wheel(delta);
        raw_mouse_wheel(delta);
        break;
    }
    case SDL_DROPFILE:
        file_dropped(e.drop.file);
        // SDL leaves the path for the receiver to free; file_dropped has already copied it.
        SDL_free(e.drop.file);
        break;
    // The number is a device index here but an instance id on removal.
    case SDL_JOYDEVICEADDED: pad_device_added(e.jdevice.which); break;
    case SDL_JOYDEVICEREMOVED: pad_device_removed(e.jdevice.which); break;
    }
}

void pump_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) dispatch_event(e);
}
