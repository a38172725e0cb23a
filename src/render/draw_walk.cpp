#include "render/draw_walk.h"

#include "math/math3d.h"
#include "model/model.h"
#include "render/frame.h"
#include "render/primitives.h"
#include "render/shader.h"
#include "render/render_world.h"

void queue_model(MODEL3D *model, RENDER_WORLD *world, float inherited_alpha) {
    if (model->hidden) return;
    stack_push(&engine.matrix_stack);
    stack_multiply(&engine.matrix_stack, mat_compose(model->position, model->rotation, model->scale));
    stack_multiply(&engine.matrix_stack, model->local_matrix);
    const float alpha = model->transparency * inherited_alpha;
    if (model->mesh) queue_mesh(model, world, alpha);
    for (ACTOR *child = model->children; child; child = child->next)
        queue_model(static_cast<MODEL3D *>(child), world, alpha);
    stack_pop(&engine.matrix_stack);
}

void queue_mesh(MODEL3D *model, RENDER_WORLD *world, float alpha) {
    MESH *mesh = model->mesh;
    compute_bounds(mesh);
    static const float white[4] = {1, 1, 1, 1};
    if (world->box_outlines)
        for (const SUBMESH *part = mesh->submeshes; part; part = part->next) draw_box_outline(part, white);

    const float m = model->transparency * alpha;
    const bool gpu_skinned = mesh->skinned && !model->cpu_skinning && skinned_mesh_program;
    DRAW_ENTRY entry;
    entry.matrix = stack_top(&engine.matrix_stack);
    entry.program = gpu_skinned ? skinned_mesh_program : static_mesh_program;
    entry.mesh = mesh;
    entry.skeleton = mesh->skinned ? model->skeleton : nullptr;
    entry.cpu_skinning = model->cpu_skinning;
    for (int i = 0; i < 3; i++) entry.position[i] = entry.matrix[12 + i];
    for (SUBMESH *part = mesh->submeshes; part; part = part->next) {
        entry.part = part;
        entry.alpha = (part->material ? part->material->transparency : 1) * m;
        draw_list_append(world, entry);
    }
}

void draw_box_outline(const SUBMESH *submesh, const float color[4]) {
    LINE_PRIMITIVE *line = line_primitive;
    if (!line) return; // no line object before the engine made one: nothing to outline with
    for (int i = 0; i < 3; i++) line->color[i] = color[i];
    const float *lo = submesh->box_min, *hi = submesh->box_max;
    const float x[2] = {lo[0], hi[0]}, y[2] = {lo[1], hi[1]}, z[2] = {lo[2], hi[2]};
    // Four edges along each axis, one for each pair of ends of the other two.
    for (int a = 0; a < 2; a++) {
        for (int b = 0; b < 2; b++) {
            draw_line(line, {{x[0], y[a], z[b]}, {x[1], y[a], z[b]}, BOX_OUTLINE_WIDTH});
            draw_line(line, {{x[a], y[0], z[b]}, {x[a], y[1], z[b]}, BOX_OUTLINE_WIDTH});
            draw_line(line, {{x[a], y[b], z[0]}, {x[a], y[b], z[1]}, BOX_OUTLINE_WIDTH});
        }
    }
}
