#include "render/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/log.h"

FONT_LIBRARY *font_library_create() {
    FONT_LIBRARY *fonts = new FONT_LIBRARY;
    FT_Error error = FT_Init_FreeType(&fonts->library);
    if (error) {
        log_warning("font", "FreeType failed to start (error %d); text will not be drawn", error);
        fonts->library = nullptr;
    }
    return fonts;
}

FONT_FACE *font_open(FONT_LIBRARY *fonts, const char *path) {
    FONT_FACE *entry = new FONT_FACE;
    if (!fonts->first_face) {
        fonts->first_face = entry;
        fonts->current_face = entry;
    } else {
        fonts->last_face->next = entry;
        entry->previous = fonts->last_face;
    }
    fonts->last_face = entry;
    fonts->face_count++;

    if (!fonts->library) return entry; // the start-up failure was already reported
    FT_Error error = FT_New_Face(fonts->library, path, 0, &entry->face);
    if (error) {
        log_warning("font", "%s: cannot open the font (FreeType error %d)", path, error);
        entry->face = nullptr;
    }
    return entry;
}

FONT_FACE *font_open_default(FONT_LIBRARY *fonts) { return font_open(fonts, DEFAULT_FONT_PATH); }

void font_library_destroy(FONT_LIBRARY *fonts) {
    for (FONT_FACE *entry = fonts->first_face; entry;) {
        FONT_FACE *next = entry->next;
        // Faces close before the library, since FT_Done_FreeType discards the faces it still holds
        // and would leave these handles dangling.
        if (entry->face) FT_Done_Face(entry->face);
        delete entry;
        entry = next;
    }
    if (fonts->library) FT_Done_FreeType(fonts->library);
    delete fonts;
}
