#include "render/skeleton_draw.h"

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "model/model.h"
#include "render/primitives.h"
#include "render/render_world.h"

static void draw_joints(LINE_PRIMITIVE *line, const JOINT *first, float arm) {
    joint_walk(first, [&](const JOINT *joint, const JOINT *) {
        const float *p = joint->pose_matrix.m + 12;
        if (joint->parent) {
            const float *q = joint->parent->pose_matrix.m + 12;
            draw_line(line, {{q[0], q[1], q[2]}, {p[0], p[1], p[2]}, SKELETON_LINE_WIDTH});
        }
        draw_line(line, {{p[0] - arm, p[1], p[2]}, {p[0] + arm, p[1], p[2]}, SKELETON_LINE_WIDTH});
        draw_line(line, {{p[0], p[1] - arm, p[2]}, {p[0], p[1] + arm, p[2]}, SKELETON_LINE_WIDTH});
        draw_line(line, {{p[0], p[1], p[2] - arm}, {p[0], p[1], p[2] + arm}, SKELETON_LINE_WIDTH});
    });
}

// Each node's world matrix is composed on a list of the levels on the way down, and only loaded
// into the stack top for the lines of its own skeleton: a tree of any depth.
static void draw_nodes(LINE_PRIMITIVE *line, MODEL3D *root, float marker) {
    model_walk_placed(root, stack_top(&engine.matrix_stack), [&](MODEL3D *node, const MATRIX &m) {
        if (node->skeleton) {
            stack_load(&engine.matrix_stack, m);
            // The marker keeps its world size whatever the node's own scale.
            const double scale = std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]);
            const float arm = scale > 0 ? float(marker / scale) : marker;
            for (const ROOT_LINK *link = node->skeleton->roots; link; link = link->next)
                draw_joints(line, link->joint, arm);
        }
    });
}

void draw_skeletons(MODEL3D *root, float marker) {
    LINE_PRIMITIVE *line = line_primitive;
    if (!line) return;
    for (int i = 0; i < 3; i++) line->color[i] = SKELETON_COLOR[i];
    line->alpha = 1;
    line->depth_tested = false;
    stack_push(&engine.matrix_stack);
    stack_load_identity(&engine.matrix_stack);
    draw_nodes(line, root, marker);
    stack_pop(&engine.matrix_stack);
    line->depth_tested = true;
    glEnable(GL_DEPTH_TEST);
}
