#include "render/mesh_draw.h"

#include <GL/glew.h>

#include <cmath>
#include <cstddef>

#include "gpu/buffers.h"
#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "model/model.h"
#include "model/skinning.h"
#include "render/shader.h"
#include "render/skin_uniforms.h"
#include "render/stats.h"
#include "render/render_world.h"

static const GLvoid *buffer_offset(size_t offset)
{
    return reinterpret_cast<const GLvoid *>(offset);
}

// The upper 3 x 3 part's determinant is negative.
static bool mirrors(const MATRIX &m)
{
    const double determinant = (double)m[0] * ((double)m[5] * m[10] - (double)m[6] * m[9]) -
                               (double)m[4] * ((double)m[1] * m[10] - (double)m[2] * m[9]) +
                               (double)m[8] * ((double)m[1] * m[6] - (double)m[2] * m[5]);
    return determinant < 0;
}

void draw_entry(const DRAW_ENTRY &entry)
{
    MESH *mesh = entry.mesh;
    SUBMESH *part = entry.part;
    MATERIAL *material = part->material;
    if (!material || !material->program)
        return;
    if (mesh->drawable_vertices.upload_pending) // CPU skinning rewrote it since the last draw
        vertexbuffer_upload(&mesh->drawable_vertices);
    bind_vertex_buffer(slot_name(vertex_buffer_pool, mesh->drawable_vertices.slot));
    bind_index_buffer(slot_name(index_buffer_pool, part->indices.slot));
    apply_material(material, entry.alpha);
    // A mirroring world matrix (a node scaled by -1) turns the triangles' winding round: the
    // front faces are then the clockwise ones, or the surface would be culled inside out.
    set_front_face_clockwise(mirrors(stack_top(&engine.matrix_stack)));
    upload_matrices(material->program);
    if (mesh->skinned) {
        set_skinned_layout();
        if (!entry.cpu_skinning && entry.skeleton)
            upload_skin_uniforms(entry.skeleton);
    } else {
        set_static_layout();
    }
    set_blend_alpha();
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(part->indices.count), GL_UNSIGNED_SHORT,
                   buffer_offset(0));
    stats_count_draw(part->indices.count / 3);
}

void apply_material(MATERIAL *material, float alpha)
{
    use_program(material->program);
    switch (material->blend_mode) {
    case BLEND_OFF: set_blend_off(); break;
    case BLEND_ADDITIVE: set_blend_additive(); break;
    case BLEND_ALPHA: set_blend_alpha(); break;
    default: break;
    }
    set_culling(material->cull_mode == CULL_BACK);
    switch (material->depth_mode) {
    case DEPTH_TEST_ONLY:
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        break;
    case DEPTH_WRITE_ONLY:
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        break;
    case DEPTH_TEST_AND_WRITE:
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        break;
    default: break;
    }
    int32_t texture_count = !engine.drawn_world || engine.drawn_world->textures_shown ? material->texture_count : 0;
    // A surface is drawn untextured (white times its diffuse colour) from the first entry that is
    // empty or whose file could not be read on: sampling it would draw black.
    for (int32_t i = 0; i < texture_count; i++) {
        if (!material->textures || !texture_readable(material->textures[i])) {
            texture_count = i;
            break;
        }
    }
    // Units past the cached ones are never bound: the shaders sample units 0 and 1 only.
    for (int i = 0; i < texture_count && i < TEXTURE_UNITS; i++)
        bind_texture(i, material->textures[i]);

    const int32_t *uniforms = render_state.current_program->material_uniforms;
    glUniform1i(uniforms[MATERIAL_UNIFORM_NUM_TEXTURES], texture_count);
    glUniform3fv(uniforms[MATERIAL_UNIFORM_EMISSION], 1, material->emission);
    glUniform3fv(uniforms[MATERIAL_UNIFORM_SPECULAR], 1, material->specular);
    glUniform4fv(uniforms[MATERIAL_UNIFORM_DIFFUSE], 1, material->diffuse);
    // Materials that give no shininess keep the engine's highlight.
    glUniform1f(uniforms[MATERIAL_UNIFORM_SHININESS],
                material->present[3] && material->shininess > 0 ? material->shininess : DEFAULT_SHININESS);
    glUniform1f(uniforms[MATERIAL_UNIFORM_TRANSPARENCY], material->transparency * alpha);
    glUniform2f(uniforms[MATERIAL_UNIFORM_OFFSET0], material->texture_offset0[0],
                material->texture_offset0[1]);
    glUniform2f(uniforms[MATERIAL_UNIFORM_OFFSET1], material->texture_offset1[0],
                material->texture_offset1[1]);
}

// a * b with every element summed in double precision; the result stays double.
static void multiply_double(const double a[16], const double b[16], double out[16])
{
    for (int column = 0; column < 4; column++) {
        for (int row = 0; row < 4; row++) {
            double sum = 0;
            for (int k = 0; k < 4; k++)
                sum += a[4 * k + row] * b[4 * column + k];
            out[4 * column + row] = sum;
        }
    }
}

static MATRIX model_view_projection(const MATRIX &projection, const MATRIX &view,
                                    const MATRIX &world)
{
    double p[16], v[16], w[16], pv[16], pvw[16];
    for (int i = 0; i < 16; i++) {
        p[i] = projection[i];
        v[i] = view[i];
        w[i] = world[i];
    }
    multiply_double(p, v, pv);
    multiply_double(pv, w, pvw);
    MATRIX result;
    for (int i = 0; i < 16; i++)
        result[i] = static_cast<float>(pvw[i]);
    return result;
}

void upload_matrices(SHADER_PROGRAM *program)
{
    CAMERA3D *camera = engine.current_camera;
    const MATRIX &view = stack_top(&camera->view_stack);
    const MATRIX &projection = stack_top(&camera->projection_stack);
    const MATRIX &world = stack_top(&engine.matrix_stack);
    const int32_t *uniforms = program->matrix_uniforms;

    if (uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION] != -1) {
        MATRIX mvp = model_view_projection(projection, view, world);
        glUniformMatrix4fv(uniforms[MATRIX_UNIFORM_MODEL_VIEW_PROJECTION], 1, GL_FALSE, mvp.m);
    }
    if (program->camera_uniforms_pending) {
        program->camera_uniforms_pending = false;
        if (uniforms[MATRIX_UNIFORM_CAMERA_POSITION] != -1) {
            const float position[3] = {camera->position.x, camera->position.y, camera->position.z};
            glUniform3fv(uniforms[MATRIX_UNIFORM_CAMERA_POSITION], 1, position);
        }
        if (uniforms[MATRIX_UNIFORM_PROJECTION] != -1)
            glUniformMatrix4fv(uniforms[MATRIX_UNIFORM_PROJECTION], 1, GL_FALSE, projection.m);
    }
    if (uniforms[MATRIX_UNIFORM_WORLD] != -1)
        glUniformMatrix4fv(uniforms[MATRIX_UNIFORM_WORLD], 1, GL_FALSE, world.m);
    if (uniforms[MATRIX_UNIFORM_NORMAL] != -1) {
        // A singular world matrix (a zero scale) stays as it is and is only transposed.
        MATRIX inverse = world;
        mat_invert(inverse, inverse);
        MATRIX normal;
        for (int row = 0; row < 4; row++)
            for (int column = 0; column < 4; column++)
                normal[4 * column + row] = inverse[4 * row + column];
        glUniformMatrix4fv(uniforms[MATRIX_UNIFORM_NORMAL], 1, GL_FALSE, normal.m);
    }
}

static void point_fixed_arrays()
{
    const GLsizei stride = sizeof(VERTEX);
    glVertexPointer(4, GL_FLOAT, stride, buffer_offset(offsetof(VERTEX, position)));
    glNormalPointer(GL_FLOAT, stride, buffer_offset(offsetof(VERTEX, normal)));
    glClientActiveTexture(GL_TEXTURE0);
    glTexCoordPointer(2, GL_FLOAT, stride, buffer_offset(offsetof(VERTEX, uv0)));
    glClientActiveTexture(GL_TEXTURE1);
    glTexCoordPointer(2, GL_FLOAT, stride, buffer_offset(offsetof(VERTEX, uv1)));
}

// Generic arrays left enabled would keep pointing into the buffer of the last skinned mesh, and
// a later draw of more vertices could make GL read past it; those not wanted are switched off.
static void keep_attribute_arrays(uint32_t wanted)
{
    uint32_t unwanted = render_state.attribute_arrays & ~wanted;
    for (GLuint index = 0; unwanted; index++, unwanted >>= 1)
        if (unwanted & 1)
            glDisableVertexAttribArray(index);
    render_state.attribute_arrays &= wanted;
}

void set_static_layout()
{
    point_fixed_arrays();
    keep_attribute_arrays(0);
}

void set_skinned_layout()
{
    SHADER_PROGRAM *program = render_state.current_program;
    if (!program)
        return;
    point_fixed_arrays();
    const struct {
        int32_t location;
        size_t offset;
    } ATTRIBUTES[] = {
        {program->joint_indices_attribute, offsetof(VERTEX, joint_indices)},
        {program->joint_weights_attribute, offsetof(VERTEX, joint_weights)},
    };
    uint32_t wanted = 0;
    for (const auto &attribute : ATTRIBUTES) {
        if (attribute.location < 0 || attribute.location >= 32)
            continue;
        const uint32_t bit = 1u << attribute.location;
        glVertexAttribPointer(attribute.location, 4, GL_FLOAT, GL_FALSE, sizeof(VERTEX),
                              buffer_offset(attribute.offset));
        if (!(render_state.attribute_arrays & bit)) {
            glEnableVertexAttribArray(attribute.location);
            render_state.attribute_arrays |= bit;
        }
        wanted |= bit;
    }
    keep_attribute_arrays(wanted);
}

void upload_lights(SHADER_PROGRAM *program)
{
    RENDER_WORLD *world = engine.lit_world;
    if (!world)
        return;
    const int32_t ambient = program->matrix_uniforms[MATRIX_UNIFORM_AMBIENT];
    if (ambient != -1)
        glUniform3f(ambient, world->ambient[0], world->ambient[1], world->ambient[2]);

    bool used[SHADER_LIGHTS] = {};
    for (ACTOR *actor = world->lights; actor; actor = actor->next) {
        const LIGHT *light = static_cast<const LIGHT *>(actor);
        if (light->id < 0 || light->id >= SHADER_LIGHTS)
            continue;
        const int32_t *slot = program->light_uniforms[light->id];
        if (slot[LIGHT_UNIFORM_TYPE] != -1)
            glUniform1i(slot[LIGHT_UNIFORM_TYPE], light->type);
        if (slot[LIGHT_UNIFORM_DIFFUSE] != -1)
            glUniform3f(slot[LIGHT_UNIFORM_DIFFUSE], light->color[0] * light->intensity,
                        light->color[1] * light->intensity, light->color[2] * light->intensity);
        if (light->type == LIGHT_TYPE_POINT || light->type == LIGHT_TYPE_SPOT) {
            if (slot[LIGHT_UNIFORM_POSITION] != -1)
                glUniform3f(slot[LIGHT_UNIFORM_POSITION], light->position.x, light->position.y,
                            light->position.z);
            if (slot[LIGHT_UNIFORM_ATTENUATION_START] != -1)
                glUniform1f(slot[LIGHT_UNIFORM_ATTENUATION_START], light->attenuation_start);
            if (slot[LIGHT_UNIFORM_ATTENUATION_END] != -1)
                glUniform1f(slot[LIGHT_UNIFORM_ATTENUATION_END], light->attenuation_end);
        }
        if ((light->type == LIGHT_TYPE_SPOT || light->type == LIGHT_TYPE_DIRECTIONAL) &&
            slot[LIGHT_UNIFORM_DIRECTION] != -1) {
            double dx = double(light->position.x) - light->target.x;
            double dy = double(light->position.y) - light->target.y;
            double dz = double(light->position.z) - light->target.z;
            double length = std::sqrt(dx * dx + dy * dy + dz * dz);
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
            if (slot[LIGHT_UNIFORM_FALLOFF] != -1)
                glUniform1f(slot[LIGHT_UNIFORM_FALLOFF], light->falloff * 0.5f);
        }
        used[light->id] = true;
    }
    for (int id = 0; id < SHADER_LIGHTS; id++)
        if (!used[id] && program->light_uniforms[id][LIGHT_UNIFORM_TYPE] != -1)
            glUniform1i(program->light_uniforms[id][LIGHT_UNIFORM_TYPE], LIGHT_TYPE_NONE);
}
