#include "import/gltf/vertex_extras.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

constexpr VERTEX_EXTRA DEFAULT_EXTRA = {{1, 0, 0, 1}, {1, 1, 1, 1}};

int64_t named_accessor(const GLTF_PRIMITIVE &primitive, std::string_view name) {
    for (const auto &[key, accessor] : primitive.attributes)
        if (key == name) return accessor;
    return NONE;
}

// An attribute's reader when the primitive has it with one element of a suitable size per vertex;
// otherwise false (with a warning when it has it unsuitably).
bool extra_attribute(GLTF_IMPORT &in, const GLTF_PRIMITIVE &primitive, const DECODED_PRIMITIVE *decoded,
                     const std::string &user, std::string_view name, std::initializer_list<int> sizes, size_t count,
                     ATTRIBUTE_READER &reader, int *components) {
    if (decoded)
        for (const auto &[key, values] : decoded->attributes) {
            if (key != name) continue;
            for (int size : sizes)
                if (values.size() == count * (size_t)size) {
                    reader.first = (const uint8_t *)values.data();
                    reader.stride = (uint64_t)size * sizeof(float);
                    reader.type = GL_FLOAT_TYPE;
                    reader.components = *components = size;
                    return true;
                }
            gltf_warn(in, "%s: Draco attribute %.*s does not hold one element per vertex; not read", user.c_str(),
                      (int)name.size(), name.data());
            return false;
        }
    const int64_t accessor = named_accessor(primitive, name);
    if (accessor == NONE) return false;
    const std::string what = user + " " + std::string(name);
    const GLTF_ACCESSOR &a = accessor_at(in, accessor);
    if (!accessor_suits(in, accessor, sizes) || a.count != count) {
        gltf_warn(in, "%s: accessor %lld is not one element of the attribute's size per vertex; not read", what.c_str(),
                  (long long)accessor);
        return false;
    }
    attribute_reader(in, accessor, what.c_str(), false, reader);
    *components = a.components;
    return true;
}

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

void read_vertex_extras(GLTF_IMPORT &in, const GLTF_PRIMITIVE &primitive, const DECODED_PRIMITIVE *decoded,
                        const std::string &user, const VERTEX_LIST &vertices, size_t first,
                        const std::vector<uint32_t> &triangles, const std::vector<uint32_t> &origins,
                        VERTEX_EXTRA_ROWS &extras) {
    const size_t count = vertices.size() - first;
    const bool normals_made = !origins.empty();
    // Attributes are read per vertex of the primitive as the file numbers them.
    size_t file_count = count;
    if (decoded) {
        file_count = decoded->vertex_count;
    } else if (const int64_t position = named_accessor(primitive, "POSITION"); position != NONE) {
        file_count = accessor_at(in, position).count;
    }
    ATTRIBUTE_READER tangent_reader, color_reader;
    int tangent_size = 0, color_size = 0;
    const bool tangents = !normals_made && extra_attribute(in, primitive, decoded, user, "TANGENT", {4}, file_count,
                                                           tangent_reader, &tangent_size);
    const bool colors =
        extra_attribute(in, primitive, decoded, user, "COLOR_0", {3, 4}, file_count, color_reader, &color_size);
    int normal_set = -1;
    if (primitive.material >= 0 && (uint64_t)primitive.material < in.document.materials.size()) {
        const GLTF_TEXTURE_REF &normal = in.document.materials[(size_t)primitive.material].maps[GLTF_MAP_NORMAL];
        if (normal.index != NONE && !map_left_out(in, normal)) normal_set = normal.tex_coord == 1 ? 1 : 0;
    }
    const bool made_tangents = !tangents && normal_set >= 0;
    if (!tangents && !colors && !made_tangents) {
        if (!extras.rows.empty()) extras.rows.resize(vertices.size(), DEFAULT_EXTRA);
        return;
    }
    charge(in, (uint64_t)vertices.size() * sizeof(VERTEX_EXTRA), user.c_str());
    extras.rows.resize(first, DEFAULT_EXTRA);
    extras.rows.resize(vertices.size(), DEFAULT_EXTRA);
    VERTEX_EXTRA *out = extras.rows.data() + first;
    std::vector<float> values(file_count * 4);
    const auto read_values = [&](const ATTRIBUTE_READER &reader, int size, size_t field) {
        read_run(reader, 0, file_count, values.data(), 4);
        for (size_t v = 0; v < count; v++) {
            const size_t from = normals_made ? origins[v] : v;
            float *to = field == 0 ? out[v].tangent : out[v].color;
            for (int k = 0; k < size; k++) to[k] = values[from * 4 + (size_t)k];
        }
    };
    if (tangents) read_values(tangent_reader, 4, 0);
    if (colors) read_values(color_reader, color_size, 1);
    if (made_tangents)
        generate_tangents(vertices.data() + first, count, triangles.data(), triangles.size(), normal_set, out);
    extras.tangents |= tangents || made_tangents;
    extras.colors |= colors;
}

void fill_mesh_extras(MESH *mesh, const VERTEX_EXTRA_ROWS &extras, const std::vector<uint32_t> *part, size_t count) {
    if (!extras.tangents && !extras.colors) return;
    auto made = std::make_unique<VERTEX_EXTRAS>();
    made->has_tangents = extras.tangents;
    made->has_colors = extras.colors;
    made->vertices.resize(count, DEFAULT_EXTRA);
    for (size_t i = 0; i < count; i++) {
        const size_t from = part ? (*part)[i] : i;
        if (from < extras.rows.size()) made->vertices[i] = extras.rows[from];
    }
    if (mesh->skinned) made->bind = made->vertices;
    mesh->extras = std::move(made);
}
