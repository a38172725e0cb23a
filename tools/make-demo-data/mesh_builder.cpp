/*
 * Turns functions of (u, v) into indexed triangles with normals, texture coordinates and room for
 * skin weights. Segments and ellipsoids are only descriptions that end up in the same grid
 * sampler: an ellipsoid becomes a segment, and a segment becomes a surface function. Each call
 * appends to the shared builder and returns its own vertex range, which callers use to adjust or
 * bind just those vertices.
 */
#include "mesh_builder.h"

#include <algorithm>

static const float PI = 3.14159265358979f;

// Signed power: the superquadric's way of squaring off a sine or cosine.
static float signed_power(float value, float exponent) {
    // Taking the power of the magnitude avoids the NaN that a negative base with a fractional
    // exponent gives: -0.25 to the power 0.5 becomes -0.5.
    const float magnitude = std::pow(std::fabs(value), exponent);
    return value < 0 ? -magnitude : magnitude;
}

static VEC3 surface_normal(const SURFACE &surface, float u, float v, bool closed_u) {
    const float d = 1e-3f;
    for (int attempt = 0; attempt < 2; attempt++) {
        // A closed surface is sampled across the seam, so its function must accept u slightly
        // outside [0, 1]. An open one falls back to a one-sided difference at its edges, hence the
        // division by the actual step.
        const float u0 = closed_u ? u - d : std::max(0.0f, u - d), u1 = closed_u ? u + d : std::min(1.0f, u + d);
        const float v0 = std::max(0.0f, v - d), v1 = std::min(1.0f, v + d);
        const VEC3 du = (surface(u1, v) - surface(u0, v)) * (1 / (u1 - u0));
        const VEC3 dv = (surface(u, v1) - surface(u, v0)) * (1 / (v1 - v0));
        const VEC3 n = vec3_cross(du, dv);
        // The threshold scales with the derivatives, so small surfaces are not mistaken for
        // collapsed ones. If the second attempt fails too, the normal is the zero vector.
        if (length(n) > 1e-7f * (length(du) * length(dv) + 1e-12f)) return normalized(n);
        // A collapsed row (a pole, a patch edge drawn to a point): take the normal just beside it.
        v = std::clamp(v, 0.003f, 0.997f);
        u = closed_u ? u : std::clamp(u, 0.003f, 0.997f);
    }
    return VEC3{};
}

VERTEX_RANGE add_surface(MESH_BUILDER &builder, int material, int columns, int rows, bool closed_u,
                         const SURFACE &surface, UV_RECT uv, bool flip) {
    DAE_MESH &mesh = builder.mesh;
    VERTEX_RANGE range{builder.vertex_count(), 0};
    for (int j = 0; j <= rows; j++)
        for (int i = 0; i <= columns; i++) {
            const float u = float(i) / float(columns), v = float(j) / float(rows);
            const VEC3 p = surface(u, v);
            VEC3 n = surface_normal(surface, u, v, closed_u);
            if (flip) n = n * -1;
            mesh.positions.insert(mesh.positions.end(), {p.x, p.y, p.z});
            mesh.normals.insert(mesh.normals.end(), {n.x, n.y, n.z});
            mesh.texcoords.insert(mesh.texcoords.end(), {uv.u0 + (uv.u1 - uv.u0) * u, uv.v0 + (uv.v1 - uv.v0) * v});
        }
    range.end = builder.vertex_count();
    // Keeps one influence list per vertex; the new ones start empty until something binds them.
    builder.influences.resize(range.end);
    size_t group = 0;
    while (group < mesh.groups.size() && mesh.groups[group].material != material) group++;
    if (group == mesh.groups.size()) mesh.groups.push_back(DAE_TRIANGLES{material, {}});
    std::vector<uint32_t> &indices = mesh.groups[group].indices;
    // Rows hold columns + 1 vertices: with 4 columns, corner (1, 2) is first + 2 * 5 + 1 = first +
    // 11.
    auto corner = [&](int i, int j) { return uint32_t(range.first + size_t(j) * size_t(columns + 1) + size_t(i)); };
    auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        const VEC3 pa = builder.position(a), pb = builder.position(b), pc = builder.position(c);
        if (length(vec3_cross(pb - pa, pc - pa)) < 1e-9f) return; // collapsed at a pole
        // Reversing the winding goes with the negated normals above; changing only one would make
        // faces and shading disagree.
        if (flip) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
    };
    for (int j = 0; j < rows; j++)
        for (int i = 0; i < columns; i++) {
            add(corner(i, j), corner(i + 1, j), corner(i + 1, j + 1));
            add(corner(i, j), corner(i + 1, j + 1), corner(i, j + 1));
        }
    return range;
}

SURFACE segment_surface(const SEGMENT_SHAPE &shape) {
    const VEC3 axis = shape.b - shape.a;
    const float half = length(axis) / 2;
    const VEC3 w = normalized(axis);
    // Removes the part of side that lies along the axis, leaving a perpendicular direction. So
    // side must not be parallel to the axis, and a and b must differ. With e2 = w x e1, the
    // unflipped front faces outward.
    const VEC3 e1 = normalized(shape.side - w * vec3_dot(shape.side, w));
    const VEC3 e2 = vec3_cross(w, e1);
    const VEC3 centre = (shape.a + shape.b) * 0.5f;
    const SEGMENT_SHAPE s = shape;
    return [=](float u, float v) {
        // Flat-ended shapes spend most of an even spread of latitudes on their rims; halfway
        // towards rows evenly spaced along the axis keeps rows on the sides as well.
        float phi = PI * (v - 0.5f);
        // With end_exponent 4 and v = 0.75, this moves the row from 0.84 to about 0.70 of the way
        // from the centre to the end.
        if (s.end_exponent > 3) phi = 0.5f * (phi + std::asin(signed_power(2 * v - 1, s.end_exponent / 2)));
        const float theta = 2 * PI * u;
        const float around = signed_power(std::cos(phi), 2 / s.end_exponent);
        const float along = signed_power(std::sin(phi), 2 / s.end_exponent);
        // along runs from -1 at a to 1 at b, so a taper of 0.75 gives size 1, 0.875 in the middle
        // and 0.75 at b.
        const float size = 1 + (s.taper - 1) * (along + 1) / 2;
        const float x = s.rx * size * around * signed_power(std::cos(theta), 2 / s.section_exponent);
        const float y = s.ry * size * around * signed_power(std::sin(theta), 2 / s.section_exponent);
        return centre + w * (along * half) + e1 * x + e2 * y;
    };
}

VERTEX_RANGE add_segment(MESH_BUILDER &builder, int material, const SEGMENT_SHAPE &shape, int columns, int rows,
                         UV_RECT uv) {
    const VERTEX_RANGE range = add_surface(builder, material, columns, rows, true, segment_surface(shape), uv);
    // Texture v follows the distance along the axis, so that bands in the image stay even.
    const VEC3 axis = shape.b - shape.a;
    // The squared length: dividing the dot product by it gives a fraction of the axis, not a
    // distance.
    const float span = vec3_dot(axis, axis);
    for (size_t v = range.first; v < range.end; v++) {
        const float along = std::clamp(vec3_dot(builder.position(v) - shape.a, axis) / span, 0.0f, 1.0f);
        builder.mesh.texcoords[v * 2 + 1] = uv.v0 + (uv.v1 - uv.v0) * along;
    }
    return range;
}

VERTEX_RANGE add_ellipsoid(MESH_BUILDER &builder, int material, VEC3 centre, VEC3 radii, int columns, int rows,
                           UV_RECT uv) {
    SEGMENT_SHAPE shape;
    // The axis is vertical and the default side points along x, so rx and ry fall on x and y. The
    // default taper and exponents make the shape a true ellipsoid.
    shape.a = centre - VEC3{0, 0, radii.z};
    shape.b = centre + VEC3{0, 0, radii.z};
    shape.rx = radii.x;
    shape.ry = radii.y;
    return add_segment(builder, material, shape, columns, rows, uv);
}
