#include "import/tangents.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

struct VEC {
    float x = 0, y = 0, z = 0;
};
VEC operator-(VEC a, VEC b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
VEC operator+(VEC a, VEC b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
VEC operator*(VEC a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(VEC a, VEC b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VEC cross(VEC a, VEC b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(VEC a) { return std::sqrt(dot(a, a)); }
VEC at(const float *p) { return {p[0], p[1], p[2]}; }

// The part of t across the unit normal n, made unit; false when nothing is left.
bool across(VEC t, VEC n, VEC *out) {
    const VEC projected = t - n * dot(n, t);
    const float l = length(projected);
    if (!(l > 1e-20f)) return false;
    *out = projected * (1 / l);
    return true;
}

struct WELD_KEY {
    float values[8]; // position, normal, texture coordinates
    bool operator==(const WELD_KEY &o) const { return memcmp(values, o.values, sizeof values) == 0; }
};
struct WELD_HASH {
    size_t operator()(const WELD_KEY &key) const {
        uint64_t hash = 14695981039346656037ull; // FNV-1a over the bytes
        const uint8_t *bytes = (const uint8_t *)key.values;
        for (size_t i = 0; i < sizeof key.values; i++) hash = (hash ^ bytes[i]) * 1099511628211ull;
        return (size_t)hash;
    }
};

} // namespace

void generate_tangents(const VERTEX *vertices, size_t count, const uint32_t *triangles, size_t corners, int set,
                       VERTEX_EXTRA *out) {
    // Per vertex, the angle-weighted sums of each handedness: [0] for w = +1, [1] for w = -1.
    struct SUMS {
        VEC tangent[2];
        float weight[2] = {0, 0};
    };
    const auto uv = [&](uint32_t v) { return set == 1 ? vertices[v].uv1 : vertices[v].uv0; };
    // Vertices alike in position, normal and those coordinates are one, as MikkTSpace welds them
    // (a list without shared vertices would otherwise get each face's own tangent).
    std::vector<uint32_t> one(count);
    std::unordered_map<WELD_KEY, uint32_t, WELD_HASH> first_alike;
    first_alike.reserve(count);
    for (uint32_t v = 0; v < count; v++) {
        WELD_KEY key;
        memcpy(key.values, vertices[v].position, 3 * sizeof(float));
        memcpy(key.values + 3, vertices[v].normal, 3 * sizeof(float));
        memcpy(key.values + 6, uv(v), 2 * sizeof(float));
        for (float &k : key.values) k = k == 0 ? 0.0f : k; // -0 and 0 alike
        one[v] = first_alike.emplace(key, v).first->second;
    }
    std::vector<SUMS> sums(count);
    for (size_t t = 0; t + 3 <= corners; t += 3) {
        const uint32_t index[3] = {triangles[t], triangles[t + 1], triangles[t + 2]};
        const VEC p[3] = {at(vertices[index[0]].position), at(vertices[index[1]].position),
                          at(vertices[index[2]].position)};
        const float *t0 = uv(index[0]), *t1 = uv(index[1]), *t2 = uv(index[2]);
        const float s1[2] = {t1[0] - t0[0], t1[1] - t0[1]}, s2[2] = {t2[0] - t0[0], t2[1] - t0[1]};
        const float det = s1[0] * s2[1] - s2[0] * s1[1];
        if (!(std::fabs(det) > 1e-20f)) continue; // no direction of u on this face
        const VEC d1 = p[1] - p[0], d2 = p[2] - p[0];
        const VEC along_u = (d1 * s2[1] - d2 * s1[1]) * (1 / det);
        const VEC along_v = (d2 * s1[0] - d1 * s2[0]) * (1 / det);
        for (int k = 0; k < 3; k++) {
            const uint32_t v = one[index[k]];
            const VEC n = at(vertices[v].normal);
            VEC tangent;
            if (!across(along_u, n, &tangent)) continue;
            const VEC e1 = p[(k + 1) % 3] - p[k], e2 = p[(k + 2) % 3] - p[k];
            const float l1 = length(e1), l2 = length(e2);
            if (!(l1 > 0 && l2 > 0)) continue;
            const float angle = std::acos(std::clamp(dot(e1, e2) / (l1 * l2), -1.0f, 1.0f));
            // glTF's v runs down the image, and its normal maps' +Y up it.
            const int hand = dot(cross(n, tangent), along_v) < 0 ? 0 : 1;
            sums[v].tangent[hand] = sums[v].tangent[hand] + tangent * angle;
            sums[v].weight[hand] += angle;
        }
    }
    for (size_t v = 0; v < count; v++) {
        const SUMS &s = sums[one[v]];
        const int hand = s.weight[1] > s.weight[0] ? 1 : 0;
        const VEC n = at(vertices[v].normal);
        VEC tangent;
        // A vertex on no mapped face: any direction across its normal.
        if (!across(s.tangent[hand], n, &tangent) && !across({1, 0, 0}, n, &tangent)) across({0, 1, 0}, n, &tangent);
        out[v].tangent[0] = tangent.x;
        out[v].tangent[1] = tangent.y;
        out[v].tangent[2] = tangent.z;
        out[v].tangent[3] = hand == 0 ? 1.0f : -1.0f;
    }
}
