#include "platform/paths.h"

#include <SDL2/SDL.h>

std::string program_directory() {
    char *base = SDL_GetBasePath();
    if (!base) return "";
    std::string directory = base;
    SDL_free(base);
    return directory;
}
