// The window table, shared by the window, the event pump and the mouse.
#pragma once
#include <SDL2/SDL.h>

struct WINDOW_SLOT {
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    int left = 0; // client rectangle position before creation, screen pixels
    int top = 0;
};

SDL_Window *window_table_window(int index); // null for an empty or invalid slot
