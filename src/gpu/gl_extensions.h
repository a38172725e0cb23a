// The GL extensions the physically based drawing uses where the driver offers them, looked up
// once in the current context's extension string.
#pragma once

struct GL_FEATURES {
    bool texture_lod = false;    // GL_ARB_shader_texture_lod: explicit levels of the environment's chain
    bool float_textures = false; // GL_ARB_texture_float: the environment in half floats, not RGBM
    bool srgb_textures = false;  // GL_EXT_texture_sRGB: colour maps decoded when sampled, not in the shader
};

const GL_FEATURES &gl_extensions();
bool gl_extension_present(const char *name); // a whole name in the GL_EXTENSIONS string
