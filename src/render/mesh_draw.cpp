#include "render/mesh_draw.h"

#include <GL/glew.h>

#include "gpu/buffers.h"
#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "model/model.h"
#include "render/draw_list.h"
#include "render/draw_matrices.h"
#include "render/pbr_draw.h"
#include "render/shader.h"
#include "render/skin_uniforms.h"
#include "render/stats.h"
#include "render/uniform_values.h"
#include "render/vertex_layout.h"
#include "render/view.h"

// The upper 3 x 3 part's determinant is negative.
static bool mirrors(const MATRIX &m) {
    const double determinant = (double)m[0] * ((double)m[5] * m[10] - (double)m[6] * m[9]) -
                               (double)m[4] * ((double)m[1] * m[10] - (double)m[2] * m[9]) +
                               (double)m[8] * ((double)m[1] * m[6] - (double)m[2] * m[5]);
    return determinant < 0;
}

// Lines and points have no surface to light: they show their material's diffuse colour as it is,
// sent as the emission with nothing for the lights to add.
static void send_unlit_colour(const MATERIAL *material, SHADER_PROGRAM *program) {
    const float unlit[4] = {0, 0, 0, material->diffuse[3]};
    send_material_floats(program, MATERIAL_UNIFORM_EMISSION, material->diffuse, 3);
    send_material_floats(program, MATERIAL_UNIFORM_SPECULAR, unlit, 3);
    send_material_floats(program, MATERIAL_UNIFORM_DIFFUSE, unlit, 4);
}

static GLenum draw_mode(PRIMITIVE_KIND kind) {
    return kind == PRIMITIVE_KIND::LINES ? GL_LINES : kind == PRIMITIVE_KIND::POINTS ? GL_POINTS : GL_TRIANGLES;
}

void draw_view_entry(const VIEW &view, const DRAW_ENTRY &entry) {
    MESH *mesh = entry.mesh;
    SUBMESH *part = entry.part;
    MATERIAL *material = part->material;
    if (!material || !entry.program) return;
    if (mesh->drawable_vertices.upload_pending) // CPU skinning rewrote it since the last draw
        vertexbuffer_upload(&mesh->drawable_vertices);
    bind_vertex_buffer(slot_name(vertex_buffer_pool, mesh->drawable_vertices.slot));
    bind_index_buffer(slot_name(index_buffer_pool, part->indices.slot));
    apply_material(material, entry.program, entry.alpha, view.textures_shown);
    if (part->kind != PRIMITIVE_KIND::TRIANGLES) send_unlit_colour(material, entry.program);
    // A mirroring world matrix (a node scaled by -1) turns the triangles' winding round: the
    // front faces are then the clockwise ones, or the surface would be culled inside out.
    set_front_face_clockwise(mirrors(entry.matrix));
    upload_view_matrices(entry.program, view, entry.matrix);
    if (mesh->skinned) {
        set_skinned_layout(entry.program);
        if (!entry.cpu_skinning && entry.skeleton) upload_skin_uniforms(entry.program, entry.skeleton);
    } else {
        set_static_layout();
    }
    apply_pbr_material(view, entry);
    glDrawElements(draw_mode(part->kind), static_cast<GLsizei>(part->indices.count), GL_UNSIGNED_SHORT, nullptr);
    stats_count_draw(part->kind == PRIMITIVE_KIND::TRIANGLES ? part->indices.count / 3 : 0);
}

void draw_view_list(const VIEW &view, const std::vector<DRAW_ENTRY> &list) {
    stats_count_entries(static_cast<uint32_t>(list.size()));
    for (const DRAW_ENTRY &entry : list) draw_view_entry(view, entry);
}

void apply_material(const MATERIAL *material, SHADER_PROGRAM *program, float alpha, bool textures_shown) {
    use_program(program);
    // Every surface blends with the alpha function: a material's blend mode is carried, not
    // applied (an opaque fragment, alpha 1, covers what is behind it all the same).
    set_blend_alpha();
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
    int32_t texture_count = textures_shown ? material->texture_count : 0;
    // A surface is drawn untextured (white times its diffuse colour) from the first entry that is
    // empty or whose file could not be read on: sampling it would draw black.
    for (int32_t i = 0; i < texture_count; i++) {
        if (!material->textures || !texture_readable(material->textures[i])) {
            texture_count = i;
            break;
        }
    }
    // Units past the cached ones are never bound: the shaders sample units 0 and 1 only.
    for (int i = 0; i < texture_count && i < TEXTURE_UNITS; i++) bind_texture(i, material->textures[i]);

    send_material_int(program, MATERIAL_UNIFORM_NUM_TEXTURES, texture_count);
    send_material_floats(program, MATERIAL_UNIFORM_EMISSION, material->emission, 3);
    send_material_floats(program, MATERIAL_UNIFORM_SPECULAR, material->specular, 3);
    send_material_floats(program, MATERIAL_UNIFORM_DIFFUSE, material->diffuse, 4);
    // Materials that give no shininess keep the engine's highlight.
    const float shininess = material->present[3] && material->shininess > 0 ? material->shininess : DEFAULT_SHININESS;
    send_material_floats(program, MATERIAL_UNIFORM_SHININESS, &shininess, 1);
    const float transparency = material->transparency * alpha;
    send_material_floats(program, MATERIAL_UNIFORM_TRANSPARENCY, &transparency, 1);
    send_material_floats(program, MATERIAL_UNIFORM_OFFSET0, material->texture_offset0, 2);
    send_material_floats(program, MATERIAL_UNIFORM_OFFSET1, material->texture_offset1, 2);
}
