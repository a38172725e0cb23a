// The physically based programs (the mesh vertex shaders and pbr_fs.glsl, in the program set's
// table): their definitions and sampler units.
#include <GL/glew.h>

#include <cstdio>
#include <string>

#include "render/environment_upload.h"
#include "gpu/gl_extensions.h"
#include "render/pbr_draw.h"
#include "render/shader.h"

SHADER_PROGRAM *pbr_static_program = nullptr;
SHADER_PROGRAM *pbr_skinned_program = nullptr;
SHADER_PROGRAM *pbr_layered_static_program = nullptr;
SHADER_PROGRAM *pbr_layered_skinned_program = nullptr;

std::string pbr_definitions(PBR_KIND kind) {
    if (kind == PBR_KIND::NONE) return std::string();
    std::string definitions = "#define PHYSICALLY_BASED\n";
    if (kind == PBR_KIND::LAYERED)
        definitions += "#define PBR_LAYERS\n";
    else if (!gl_extensions().srgb_textures)
        definitions += "#define DECODE_SRGB\n";
    if (!gl_extensions().float_textures) {
        char line[64];
        snprintf(line, sizeof line, "#define ENVIRONMENT_RGBM %.1f\n", double(ENVIRONMENT_RGBM_RANGE));
        definitions += line;
    }
    return definitions;
}

// The program is current.
void set_pbr_sampler_units(SHADER_PROGRAM *program) {
    const GLuint p = program->program;
    for (int i = 0; i < PBR_MAPS; i++) {
        char name[32];
        snprintf(name, sizeof name, "material_maps[%d]", i);
        const GLint location = glGetUniformLocation(p, name);
        if (location != -1) glUniform1i(location, PBR_UNIT_MAPS + i);
    }
    const GLint environment = glGetUniformLocation(p, "environment_specular");
    if (environment != -1) glUniform1i(environment, PBR_UNIT_ENVIRONMENT);
    const GLint table = glGetUniformLocation(p, "brdf_table");
    if (table != -1) glUniform1i(table, PBR_UNIT_BRDF_TABLE);
}
