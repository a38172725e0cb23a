/*
 * Draws single lines, and builds the grid and the axes out of them, through one reusable line
 * object. draw_line overwrites the object's first two vertices for each segment, sends them and
 * issues one draw. Colour, alpha and depth setting are read from the object rather than the
 * segment, so callers set them beforehand and they persist into later draws. line_primitive_create
 * must have run before draw_grid or draw_axes, which use the shared line_primitive.
 */
#include "render/primitives.h"

#include <GL/glew.h>

#include <cstring>

#include "gpu/buffers.h"
#include "gpu/pools.h"
#include "gpu/slot_name.h"
#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "render/draw_matrices.h"
#include "render/quad.h"
#include "render/shader.h"
#include "render/stats.h"
#include "render/uniform_values.h"
#include "render/vertex_layout.h"

LINE_PRIMITIVE *line_primitive = nullptr;

LINE_PRIMITIVE *line_primitive_create() {
    LINE_PRIMITIVE *line = new LINE_PRIMITIVE;
    vertexbuffer_resize(&line->vertices, 4, BUFFER_USAGE_DYNAMIC);
    // draw_line writes only position and uv0 of two vertices, yet sends all four; zeroing keeps
    // the remaining bytes defined.
    memset(line->vertices.data, 0, line->vertices.count * sizeof(VERTEX));
    indexbuffer_resize(&line->indices, 6);
    fill_quad_indices(line->indices.data, 1);
    indexbuffer_upload(&line->indices);

    // White texels leave any colour multiplied by them unchanged, so a line can go through a
    // textured program and keep its own colour.
    uint8_t white[16 * 16 * 4];
    memset(white, 255, sizeof white);
    TEXTURE_DESC desc; // linear filters, repeat
    desc.width = desc.height = 16;
    desc.pixels = white;
    line->texture = texture_create(desc);
    line_primitive = line;
    return line;
}

void draw_line(LINE_PRIMITIVE *line, const LINE_DESC &segment) {
    line->reserved = 0;
    VERTEX *v = line->vertices.data;
    const VEC3 ends[2] = {segment.from, segment.to};
    for (int i = 0; i < 2; i++) {
        v[i].position[0] = ends[i].x;
        v[i].position[1] = ends[i].y;
        v[i].position[2] = ends[i].z;
        v[i].position[3] = 1;
        v[i].uv0[0] = 0;
        // The second texture coordinate is 0 at from and 1 at to, the same direction that the
        // batched outlines use.
        v[i].uv0[1] = static_cast<float>(i);
    }
    bind_vertex_buffer(slot_name(vertex_buffer_pool, line->vertices.slot));
    // This rewrites storage that line_primitive_create allocated, so the vertex count must not
    // grow past it.
    glBufferSubData(GL_ARRAY_BUFFER, 0, line->vertices.count * sizeof(VERTEX), v);

    set_culling(false);
    if (!line->depth_tested) glDisable(GL_DEPTH_TEST);
    set_blend_alpha();
    use_program(primitive_program);
    upload_matrices(primitive_program);
    send_material_floats(primitive_program, MATERIAL_UNIFORM_EMISSION, line->color, 3);
    send_material_floats(primitive_program, MATERIAL_UNIFORM_TRANSPARENCY, &line->alpha, 1);
    bind_texture_slot(0, line->texture);
    bind_index_buffer(slot_name(index_buffer_pool, line->indices.slot));
    // Attribute pointers refer to the vertex buffer bound when they are set, so the line's buffer
    // has to be bound by now.
    set_static_layout();
    set_line_width(segment.width);
    glDrawElements(GL_LINES, 2, GL_UNSIGNED_SHORT, nullptr);
    // A line counts as a draw that adds no triangles.
    stats_count_draw(0);
}

static void set_line_color(LINE_PRIMITIVE *line, float red, float green, float blue) {
    line->color[0] = red;
    line->color[1] = green;
    line->color[2] = blue;
}

void draw_grid() {
    LINE_PRIMITIVE *line = line_primitive;
    set_line_color(line, 0.5f, 0.5f, 0.5f);
    line->alpha = 0.8f;
    line->depth_tested = true;
    // With i from -25 to 24, x runs from -200 to 192 in steps of 8: fifty lines along z, followed
    // by fifty along x placed the same way.
    for (int i = -25; i < 25; i++) draw_line(line, {{8.0f * i, 0, -200}, {8.0f * i, 0, 200}, 1});
    for (int i = -25; i < 25; i++) draw_line(line, {{-200, 0, 8.0f * i}, {200, 0, 8.0f * i}, 1});
}

void draw_axes() {
    LINE_PRIMITIVE *line = line_primitive;
    static const VEC3 ENDS[6] = {{30000, 0, 0},  {-30000, 0, 0}, {0, 30000, 0},
                                 {0, -30000, 0}, {0, 0, 30000},  {0, 0, -30000}};
    static const struct {
        bool depth_tested;
        float alpha;
        float colors[6][3];
    } PASSES[2] = {
        {false, 0.1f, {{1, 0, 0}, {0.5f, 0, 0}, {0, 1, 0}, {0, 0.3f, 0}, {0, 0.2f, 1}, {0, 0, 0.4f}}},
        {true, 1.0f, {{1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0, 1, 0}, {0, 0.3f, 0}, {0, 0.2f, 1}, {0, 0, 0.4f}}},
    };
    for (const auto &pass : PASSES) {
        line->depth_tested = pass.depth_tested;
        line->alpha = pass.alpha;
        // Each half axis is its own line from the origin, which lets the positive and negative
        // sides differ in colour; two passes make twelve draws.
        for (int i = 0; i < 6; i++) {
            set_line_color(line, pass.colors[i][0], pass.colors[i][1], pass.colors[i][2]);
            draw_line(line, {VEC3{}, ENDS[i], 4});
        }
    }
}
