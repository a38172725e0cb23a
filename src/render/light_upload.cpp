#include "render/light_upload.h"

#include <GL/glew.h>

#include <cmath>

#include "render/render_world.h"
#include "render/shader.h"
#include "render/view.h"
#include "scene/scene.h"

static void upload_light(const SHADER_PROGRAM *program, const LIGHT *light) {
    const int32_t *slot = program->light_uniforms[light->id];
    if (slot[LIGHT_UNIFORM_TYPE] != -1) glUniform1i(slot[LIGHT_UNIFORM_TYPE], light->type);
    if (slot[LIGHT_UNIFORM_DIFFUSE] != -1)
        glUniform3f(slot[LIGHT_UNIFORM_DIFFUSE], light->color[0] * light->intensity, light->color[1] * light->intensity,
                    light->color[2] * light->intensity);
    if (light->type == LIGHT_TYPE_POINT || light->type == LIGHT_TYPE_SPOT) {
        if (slot[LIGHT_UNIFORM_POSITION] != -1)
            glUniform3f(slot[LIGHT_UNIFORM_POSITION], light->position.x, light->position.y, light->position.z);
        if (slot[LIGHT_UNIFORM_ATTENUATION_START] != -1)
            glUniform1f(slot[LIGHT_UNIFORM_ATTENUATION_START], light->attenuation_start);
        if (slot[LIGHT_UNIFORM_ATTENUATION_END] != -1)
            glUniform1f(slot[LIGHT_UNIFORM_ATTENUATION_END], light->attenuation_end);
        if (slot[LIGHT_UNIFORM_INVERSE_SQUARE] != -1)
            glUniform1i(slot[LIGHT_UNIFORM_INVERSE_SQUARE], light->inverse_square ? 1 : 0);
    }
    if ((light->type == LIGHT_TYPE_SPOT || light->type == LIGHT_TYPE_DIRECTIONAL) &&
        slot[LIGHT_UNIFORM_DIRECTION] != -1) {
        const double dx = double(light->position.x) - light->target.x;
        const double dy = double(light->position.y) - light->target.y;
        const double dz = double(light->position.z) - light->target.z;
        const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
        float direction[3] = {0, 0, 0};
        if (length != 0) {
            direction[0] = static_cast<float>(dx / length);
            direction[1] = static_cast<float>(dy / length);
            direction[2] = static_cast<float>(dz / length);
        }
        glUniform3f(slot[LIGHT_UNIFORM_DIRECTION], direction[0], direction[1], direction[2]);
    }
    if (light->type == LIGHT_TYPE_SPOT) {
        if (slot[LIGHT_UNIFORM_HOTSPOT_BEAM] != -1)
            glUniform1f(slot[LIGHT_UNIFORM_HOTSPOT_BEAM], light->hotspot_beam * 0.5f);
        if (slot[LIGHT_UNIFORM_FALLOFF] != -1) glUniform1f(slot[LIGHT_UNIFORM_FALLOFF], light->falloff * 0.5f);
    }
}

void upload_lights(SHADER_PROGRAM *program, const VIEW &view) {
    use_program(program);
    const int32_t ambient = program->matrix_uniforms[MATRIX_UNIFORM_AMBIENT];
    if (ambient != -1) glUniform3f(ambient, view.ambient[0], view.ambient[1], view.ambient[2]);

    bool used[SHADER_LIGHTS] = {};
    for (const ACTOR *actor = view.lights; actor; actor = actor->next) {
        const LIGHT *light = static_cast<const LIGHT *>(actor);
        if (light->hidden || light->id < 0 || light->id >= SHADER_LIGHTS) continue;
        upload_light(program, light);
        used[light->id] = true;
    }
    for (int id = 0; id < SHADER_LIGHTS; id++)
        if (!used[id] && program->light_uniforms[id][LIGHT_UNIFORM_TYPE] != -1)
            glUniform1i(program->light_uniforms[id][LIGHT_UNIFORM_TYPE], LIGHT_TYPE_NONE);
}

static bool reads_lights(const SHADER_PROGRAM *program) {
    if (program->matrix_uniforms[MATRIX_UNIFORM_AMBIENT] != -1) return true;
    for (const auto &slot : program->light_uniforms)
        for (int32_t location : slot)
            if (location != -1) return true;
    return false;
}

void upload_view_lights(const VIEW &view) {
    if (!view.lit) return;
    for (SHADER_PROGRAM *program : program_set())
        if (program && reads_lights(program)) upload_lights(program, view);
}

void upload_world_lights(const RENDER_WORLD *world) {
    VIEW view;
    view_light(&view, world);
    upload_view_lights(view);
}
