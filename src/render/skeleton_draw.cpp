/*
 * Walks a model tree depth first and draws its skeletons one line at a time through the shared
 * line primitive. The engine's matrix stack carries the transform of the node being visited, while
 * joint positions are passed in that node's own space. The colour and depth setting are written
 * once before the walk, and the depth test is turned back on after it.
 */
#include "render/skeleton_draw.h"

#include <GL/glew.h>

#include <cmath>

#include "model/model.h"
#include "render/primitives.h"
#include "render/render_world.h"

static void draw_joints(LINE_PRIMITIVE *line, const JOINT *joint, float arm) {
    for (; joint; joint = joint->next_sibling) {
        // Elements 12 to 14 of a matrix hold its translation, so p points at the joint's posed
        // origin.
        const float *p = joint->pose_matrix.m + 12;
        if (joint->parent) {
            const float *q = joint->parent->pose_matrix.m + 12;
            draw_line(line, {{q[0], q[1], q[2]}, {p[0], p[1], p[2]}, SKELETON_LINE_WIDTH});
        }
        draw_line(line, {{p[0] - arm, p[1], p[2]}, {p[0] + arm, p[1], p[2]}, SKELETON_LINE_WIDTH});
        draw_line(line, {{p[0], p[1] - arm, p[2]}, {p[0], p[1] + arm, p[2]}, SKELETON_LINE_WIDTH});
        draw_line(line, {{p[0], p[1], p[2] - arm}, {p[0], p[1], p[2] + arm}, SKELETON_LINE_WIDTH});
        draw_joints(line, joint->first_child, arm);
    }
}

static void draw_node(LINE_PRIMITIVE *line, MODEL3D *node, float marker) {
    stack_push(&engine.matrix_stack);
    stack_multiply(&engine.matrix_stack, mat_compose(node->position, node->rotation, node->scale));
    stack_multiply(&engine.matrix_stack, node->local_matrix);
    if (node->skeleton) {
        // The marker keeps its world size whatever the node's own scale.
        const MATRIX &m = stack_top(&engine.matrix_stack);
        // The length of the first column stands for the whole scale. With a length of 2 and a
        // marker of 0.1 the arm becomes 0.05; a zero length keeps the marker undivided.
        const double scale = std::sqrt(double(m[0]) * m[0] + double(m[1]) * m[1] + double(m[2]) * m[2]);
        const float arm = scale > 0 ? float(marker / scale) : marker;
        for (const ROOT_LINK *link = node->skeleton->roots; link; link = link->next)
            draw_joints(line, link->joint, arm);
    }
    for (ACTOR *child = node->children; child; child = child->next)
        draw_node(line, static_cast<MODEL3D *>(child), marker);
    stack_pop(&engine.matrix_stack);
}

void draw_skeletons(MODEL3D *root, float marker) {
    LINE_PRIMITIVE *line = line_primitive;
    if (!line) return;
    for (int i = 0; i < 3; i++) line->color[i] = SKELETON_COLOR[i];
    line->alpha = 1;
    line->depth_tested = false;
    stack_push(&engine.matrix_stack);
    stack_load_identity(&engine.matrix_stack);
    draw_node(line, root, marker);
    stack_pop(&engine.matrix_stack);
    line->depth_tested = true;
    glEnable(GL_DEPTH_TEST);
}
