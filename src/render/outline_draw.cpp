#include "render/outline_draw.h"

#include <GL/glew.h>

#include <cstddef>

#include "gpu/state_cache.h"
#include "gpu/texture.h"
#include "render/draw_list.h"
#include "render/primitives.h"
#include "render/shader.h"
#include "render/stats.h"
#include "render/uniform_values.h"
#include "render/vertex_layout.h"
#include "render/view.h"

// One end of one edge: where the single line's vertex has its position and texture coordinates,
// and the matrix the single line would have had as its uniform.
struct LINE_BATCH_VERTEX {
    float position[4] = {0, 0, 0, 1};
    float uv[2] = {0, 0};
    float matrix[16] = {};
};

constexpr int EDGES_PER_BOX = 12;

// The batch's GL buffer and its CPU copy, both kept from frame to frame so that a steady scene
// allocates nothing.
struct OUTLINE_BATCH {
    GLuint buffer = 0;
    std::vector<LINE_BATCH_VERTEX> vertices;
};

static OUTLINE_BATCH outline_batch;

// Four edges along each axis, one for each pair of ends of the other two; ends as draw_line takes
// them, from first (texture coordinate t = 0) to second (t = 1).
static LINE_BATCH_VERTEX *write_box(LINE_BATCH_VERTEX *v, const OUTLINE_ENTRY &outline, const MATRIX &mvp) {
    const float *lo = outline.box_min, *hi = outline.box_max;
    const float x[2] = {lo[0], hi[0]}, y[2] = {lo[1], hi[1]}, z[2] = {lo[2], hi[2]};
    auto end = [&](float px, float py, float pz, float t) {
        v->position[0] = px;
        v->position[1] = py;
        v->position[2] = pz;
        v->uv[1] = t;
        for (int i = 0; i < 16; i++) v->matrix[i] = mvp[i];
        v++;
    };
    for (int a = 0; a < 2; a++) {
        for (int b = 0; b < 2; b++) {
            end(x[0], y[a], z[b], 0), end(x[1], y[a], z[b], 1);
            end(x[a], y[0], z[b], 0), end(x[a], y[1], z[b], 1);
            end(x[a], y[b], z[0], 0), end(x[a], y[b], z[1], 1);
        }
    }
    return v;
}

static void set_batch_layout(int32_t matrix_location) {
    FIXED_ARRAYS arrays;
    arrays.stride = sizeof(LINE_BATCH_VERTEX);
    arrays.position = offsetof(LINE_BATCH_VERTEX, position);
    arrays.normal = offsetof(LINE_BATCH_VERTEX, position); // read by nothing, but kept in bounds
    arrays.uv0 = arrays.uv1 = offsetof(LINE_BATCH_VERTEX, uv);
    point_fixed_arrays(arrays);
    GENERIC_ARRAY columns[4];
    for (int c = 0; c < 4; c++) {
        columns[c].location = matrix_location + c; // a mat4 attribute takes four locations in a row
        columns[c].offset = offsetof(LINE_BATCH_VERTEX, matrix) + 4 * c * sizeof(float);
    }
    point_generic_arrays(columns, 4, arrays.stride);
}

void draw_outline_list(const std::vector<OUTLINE_ENTRY> &outlines, const VIEW &view) {
    LINE_PRIMITIVE *line = line_primitive;
    SHADER_PROGRAM *program = line_batch_program;
    if (outlines.empty() || !line || !program || program->line_matrix_attribute < 0) return;

    std::vector<LINE_BATCH_VERTEX> &vertices = outline_batch.vertices;
    vertices.resize(outlines.size() * 2 * EDGES_PER_BOX);
    LINE_BATCH_VERTEX *v = vertices.data();
    for (const OUTLINE_ENTRY &outline : outlines)
        v = write_box(v, outline, model_view_projection(view.view_projection, outline.matrix));

    if (!outline_batch.buffer) glGenBuffers(1, &outline_batch.buffer);
    bind_vertex_buffer(outline_batch.buffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * sizeof(LINE_BATCH_VERTEX)), vertices.data(),
                 GL_STREAM_DRAW);

    set_culling(false);
    if (!line->depth_tested) glDisable(GL_DEPTH_TEST);
    set_blend_alpha();
    use_program(program);
    send_material_floats(program, MATERIAL_UNIFORM_EMISSION, BOX_OUTLINE_COLOR, 3);
    send_material_floats(program, MATERIAL_UNIFORM_TRANSPARENCY, &line->alpha, 1);
    bind_texture_slot(0, line->texture);
    set_batch_layout(program->line_matrix_attribute);
    set_line_width(BOX_OUTLINE_WIDTH);
    glDrawArrays(GL_LINES, 0, (GLsizei)vertices.size());
    stats_count_draw(0);
}
