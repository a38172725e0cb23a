#include "model/model_bounds.h"

#include "model/model.h"

void bounds_add(BOUNDS *b, const float p[3]) {
    if (b->empty) {
        b->lo = b->hi = {p[0], p[1], p[2]};
        b->empty = false;
        return;
    }
    // Indexing from x relies on VEC3 holding three consecutive floats.
    float *lo = &b->lo.x, *hi = &b->hi.x;
    for (int i = 0; i < 3; i++) {
        if (p[i] < lo[i]) lo[i] = p[i];
        if (p[i] > hi[i]) hi[i] = p[i];
    }
}

static void add_point(BOUNDS *bounds, const MATRIX &m, float x, float y, float z) {
    const float in[4] = {x, y, z, 1};
    float out[4];
    mat_transform(m, in, out);
    bounds_add(bounds, out);
}

static void add_joints(BOUNDS *bounds, const MATRIX &m, const JOINT *first) {
    joint_walk(first, [&](const JOINT *joint, const JOINT *) {
        const MATRIX &pose = joint->pose_matrix;
        add_point(bounds, m, pose[12], pose[13], pose[14]);
    });
}

// The world matrices of the nodes on the way down, the root's parent's first.
static void add_nodes(BOUNDS *bounds, MODEL3D *root, const MATRIX &placement) {
    model_walk_placed(root, placement, [&](MODEL3D *node, const MATRIX &m) {
        if (MESH *mesh = node->mesh; mesh && mesh->drawable_vertices.count > 0) {
            compute_bounds(mesh);
            const float *lo = mesh->box_min, *hi = mesh->box_max;
            if (lo[0] <= hi[0]) // inverted when no index names a vertex
                for (int corner = 0; corner < 8; corner++)
                    add_point(bounds, m, (corner & 1 ? hi : lo)[0], (corner & 2 ? hi : lo)[1],
                              (corner & 4 ? hi : lo)[2]);
        }
        if (node->skeleton)
            for (const ROOT_LINK *link = node->skeleton->roots; link; link = link->next)
                add_joints(bounds, m, link->joint);
    });
}

BOUNDS model_tree_bounds(MODEL3D *root) {
    BOUNDS bounds;
    add_nodes(&bounds, root, mat_identity());
    return bounds;
}
