#include "gpu/gl_extensions.h"

#include <GL/glew.h>

#include <cstring>

bool gl_extension_present(const char *name) {
    const char *list = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    const size_t length = strlen(name);
    for (const char *at = list; at && (at = strstr(at, name)); at += length)
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == 0)) return true;
    return false;
}

const GL_FEATURES &gl_extensions() {
    static const GL_FEATURES found = [] {
        GL_FEATURES e;
        e.texture_lod = gl_extension_present("GL_ARB_shader_texture_lod");
        e.float_textures = gl_extension_present("GL_ARB_texture_float");
        e.srgb_textures = gl_extension_present("GL_EXT_texture_sRGB");
        return e;
    }();
    return found;
}
