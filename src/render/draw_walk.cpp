#include "render/draw_walk.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "math/math3d.h"
#include "model/model.h"
#include "render/draw_list.h"
#include "render/pbr_draw.h"
#include "render/render_world.h"
#include "render/shader.h"
#include "scene/scene.h"

void set_view_culling(RENDER_WORLD *world, CAMERA3D *camera) {
    world->view_culling = camera != nullptr;
    if (!camera) return;
    world->view_projection = stack_top(&camera->projection_stack);
    mat_multiply(world->view_projection, stack_top(&camera->view_stack));
}

// Clip space is -w <= x, y, z <= w; each of the six planes is the fourth row of the clip matrix
// plus or minus one of the others, a linear function of the box's points. The box is out when, for
// one plane, even its corner farthest inside (centre plus extents along the plane's normal) lies
// outside. The margin, relative to the size of the terms, keeps a box that touches a plane within
// rounding counted as in: GL clips in single precision, and anything it might draw is drawn.
bool box_outside_view(const MATRIX &view_projection, const MATRIX &world, const float lo[3], const float hi[3]) {
    double clip[16];
    for (int c = 0; c < 4; c++)
        for (int r = 0; r < 4; r++) {
            double sum = 0;
            for (int k = 0; k < 4; k++) sum += (double)view_projection[4 * k + r] * world[4 * c + k];
            clip[4 * c + r] = sum;
        }
    double centre[3], extent[3];
    for (int i = 0; i < 3; i++) {
        centre[i] = 0.5 * ((double)lo[i] + hi[i]);
        extent[i] = 0.5 * ((double)hi[i] - lo[i]);
    }
    for (int axis = 0; axis < 3; axis++) {
        for (double sign : {1.0, -1.0}) {
            double farthest = clip[12 + 3] + sign * clip[12 + axis], size = std::fabs(farthest);
            for (int i = 0; i < 3; i++) {
                const double normal = clip[4 * i + 3] + sign * clip[4 * i + axis];
                farthest += normal * centre[i] + std::fabs(normal) * extent[i];
                size += std::fabs(normal) * (std::fabs(centre[i]) + extent[i]);
            }
            if (farthest < -1e-5 * size) return true;
        }
    }
    return false;
}

// A mesh skinned on the GPU is drawn where its shader puts it, not where its box says.
static bool culled(const RENDER_WORLD *world, const MODEL3D *model, const MESH *mesh, const MATRIX &matrix) {
    if (!world->view_culling || (mesh->skinned && !model->cpu_skinning)) return false;
    if (mesh->box_min[0] > mesh->box_max[0]) return false; // no vertex indexed: nothing to test
    return box_outside_view(world->view_projection, matrix, mesh->box_min, mesh->box_max);
}

static bool same_bits(const VEC3 &a, const VEC3 &b) { return memcmp(&a, &b, sizeof a) == 0; }

// Composing a node's transform (three rotations) costs more than the rest of its walk, and most
// nodes stand still: the composed matrix is kept with the values it was made from, compared as
// bits so that the matrix used is always the one those very values give.
static const MATRIX &node_transform(MODEL3D *model) {
    std::unique_ptr<COMPOSED_TRANSFORM> &held = model->composed.held;
    if (!held)
        held = std::make_unique<COMPOSED_TRANSFORM>();
    else if (same_bits(held->position, model->position) && same_bits(held->rotation, model->rotation) &&
             same_bits(held->scale, model->scale))
        return held->matrix;
    COMPOSED_TRANSFORM &composed = *held;
    composed.matrix = mat_compose(model->position, model->rotation, model->scale);
    composed.position = model->position;
    composed.rotation = model->rotation;
    composed.scale = model->scale;
    return composed.matrix;
}

// One node on the way down: its world matrix, the alpha its children inherit, and the child to
// enter next.
struct WALK_LEVEL {
    MATRIX matrix;
    float alpha = 1;
    ACTOR *next_child = nullptr;
};

// Kept from frame to frame, so that a steady scene allocates nothing.
static std::vector<WALK_LEVEL> walk_levels;

// The node's world matrix is its parent's times its own transform times its local matrix,
// multiplied in that order as a matrix stack would.
static void enter_node(MODEL3D *node, RENDER_WORLD *world, const MATRIX &parent, float inherited_alpha) {
    WALK_LEVEL level;
    level.matrix = parent;
    mat_multiply(level.matrix, node_transform(node));
    mat_multiply(level.matrix, node->local_matrix);
    level.alpha = node->transparency * inherited_alpha;
    level.next_child = node->children;
    if (node->mesh) queue_mesh(node, world, level.matrix, level.alpha);
    walk_levels.push_back(level);
}

void queue_tree(MODEL3D *model, RENDER_WORLD *world, const MATRIX &placement, float inherited_alpha) {
    if (model->hidden) return;
    walk_levels.clear();
    enter_node(model, world, placement, inherited_alpha);
    while (!walk_levels.empty()) {
        WALK_LEVEL &level = walk_levels.back();
        ACTOR *child = level.next_child;
        if (!child) {
            walk_levels.pop_back();
            continue;
        }
        level.next_child = child->next;
        if (child->hidden) continue;
        const MATRIX parent = level.matrix; // the push below may move the level
        enter_node(static_cast<MODEL3D *>(child), world, parent, level.alpha);
    }
}

void queue_mesh(MODEL3D *model, RENDER_WORLD *world, const MATRIX &matrix, float alpha) {
    MESH *mesh = model->mesh;
    if (mesh->bounds_stale) compute_bounds(mesh);
    if (culled(world, model, mesh, matrix)) return;
    if (world->box_outlines)
        for (const SUBMESH *part = mesh->submeshes; part; part = part->next) outline_list_append(world, matrix, part);

    const float m = model->transparency * alpha;
    const bool gpu_skinned = mesh->skinned && !model->cpu_skinning && skinned_mesh_program;
    DRAW_ENTRY entry;
    entry.matrix = matrix;
    SHADER_PROGRAM *program = gpu_skinned ? skinned_mesh_program : static_mesh_program;
    entry.mesh = mesh;
    entry.skeleton = mesh->skinned ? model->skeleton : nullptr;
    entry.cpu_skinning = model->cpu_skinning;
    for (int i = 0; i < 3; i++) entry.position[i] = entry.matrix[12 + i];
    for (SUBMESH *part = mesh->submeshes; part; part = part->next) {
        entry.part = part;
        entry.alpha = (part->material ? part->material->transparency : 1) * m;
        choose_mesh_program(&entry, program, gpu_skinned);
        draw_list_append(world, entry);
    }
}
