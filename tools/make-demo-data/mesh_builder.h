// Builds the generator's meshes out of parametric surfaces sampled on grids: Bezier patches for
// the teapot, and for the figures superquadric "segments" (ellipsoids, capsules, rounded boxes,
// cylinders) laid along an axis. Normals come from the surface's own derivatives, so seams between
// the first and last column of a closed surface shade alike.
#pragma once
#include <functional>

#include "collada_writer.h"
#include "vec.h"

struct UV_RECT {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1; // where the surface's (u, v) in [0, 1]^2 lands in the image
};

using SURFACE = std::function<VEC3(float u, float v)>;

// A range of vertices [first, end) of the builder, as one surface made them.
struct VERTEX_RANGE {
    size_t first = 0, end = 0;
};

struct MESH_BUILDER {
    DAE_MESH mesh;
    std::vector<std::vector<DAE_INFLUENCE>> influences; // per vertex, for skinned meshes
    size_t vertex_count() const { return mesh.vertex_count(); }
    VEC3 position(size_t v) const {
        return {mesh.positions[v * 3], mesh.positions[v * 3 + 1], mesh.positions[v * 3 + 2]};
    }
};

// Samples surface(u, v) on (columns + 1) x (rows + 1) points and adds the triangles between them
// to the material's group. The front faces the side of cross(dP/du, dP/dv) (reversed with
// flip). closed_u: the surface wraps around in u, so normals at u = 0 and u = 1 agree.
VERTEX_RANGE add_surface(MESH_BUILDER &builder, int material, int columns, int rows, bool closed_u,
                         const SURFACE &surface, UV_RECT uv, bool flip = false);

// A superquadric laid along the axis from a to b: its cross-section, with radii rx (towards
// `side`) and ry, tapers linearly to taper times its size at b; the ends round off with
// end_exponent (2: ellipsoidal ends, larger: flatter, cylinder-like), the cross-section with
// section_exponent (2: ellipse, larger: rounded rectangle). u runs around the axis, v from a to b.
struct SEGMENT_SHAPE {
    VEC3 a, b;
    VEC3 side{1, 0, 0};
    float rx = 1, ry = 1;
    float taper = 1;
    float end_exponent = 2;
    float section_exponent = 2;
};
SURFACE segment_surface(const SEGMENT_SHAPE &shape);
VERTEX_RANGE add_segment(MESH_BUILDER &builder, int material, const SEGMENT_SHAPE &shape, int columns, int rows,
                         UV_RECT uv);
// An ellipsoid with the given radii along x, y and z.
VERTEX_RANGE add_ellipsoid(MESH_BUILDER &builder, int material, VEC3 centre, VEC3 radii, int columns, int rows,
                           UV_RECT uv);
