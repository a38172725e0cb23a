// One primitive's triangles and vertices: attributes from accessors (or a Draco stream), morph
// targets at the given weights, strips and fans as triangle lists, normals made where none are given.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "import/gltf/primitives.h"
#include "import/mesh_normals.h"
#include "model/morph.h"
#include "model/skinning.h"

namespace {

enum { MODE_TRIANGLES = 4, MODE_TRIANGLE_STRIP = 5, MODE_TRIANGLE_FAN = 6 };

int64_t attribute_accessor(const GLTF_ATTRIBUTES &attributes, std::string_view name) {
    for (const auto &[key, accessor] : attributes)
        if (key == name) return accessor;
    return NONE;
}

// An attribute's values, from the Draco stream when the primitive is compressed and holds it.
struct SOURCE {
    const GLTF_PRIMITIVE &primitive;
    const DECODED_PRIMITIVE *decoded;
    const std::string &user;
    uint64_t vertex_count = 0;
};

constexpr size_t VERTEX_FLOATS = sizeof(VERTEX) / sizeof(float);

// An attribute's values written straight into a field of every vertex (first: the field of
// vertex 0); false when the primitive does not have it.
bool attribute_into(GLTF_IMPORT &in, const SOURCE &source, std::string_view name, int components, float *first) {
    if (source.decoded)
        for (const auto &[key, values] : source.decoded->attributes)
            if (key == name) {
                if (values.size() != source.vertex_count * (size_t)components)
                    gltf_refuse("%s: Draco attribute %.*s does not hold %llu elements of %d components", source.user.c_str(),
                                (int)name.size(), name.data(), (unsigned long long)source.vertex_count, components);
                for (size_t v = 0; v < source.vertex_count; v++)
                    memcpy(first + v * VERTEX_FLOATS, &values[v * (size_t)components], (size_t)components * sizeof(float));
                return true;
            }
    const int64_t accessor = attribute_accessor(source.primitive.attributes, name);
    if (accessor == NONE) return false;
    const std::string user = source.user + " " + std::string(name);
    require_accessor(in, accessor, user.c_str(), {components});
    const GLTF_ACCESSOR &read = accessor_at(in, accessor, user.c_str());
    if (read.count != source.vertex_count)
        gltf_refuse("%s: accessor %lld has %llu elements, POSITION has %llu", user.c_str(), (long long)accessor,
                    (unsigned long long)read.count, (unsigned long long)source.vertex_count);
    read_floats_into(in, accessor, user.c_str(), first, VERTEX_FLOATS);
    return true;
}

// Weights as floats, as many as POSITION has vertices; empty when absent.
std::vector<float> weight_values(GLTF_IMPORT &in, const SOURCE &source, const std::string &name) {
    std::vector<float> values(source.vertex_count * 4);
    if (source.decoded)
        for (const auto &[key, decoded] : source.decoded->attributes)
            if (key == name) {
                if (decoded.size() != values.size())
                    gltf_refuse("%s: Draco attribute %s does not hold 4 components per vertex", source.user.c_str(), name.c_str());
                return decoded;
            }
    const int64_t accessor = attribute_accessor(source.primitive.attributes, name);
    if (accessor == NONE) return {};
    const std::string user = source.user + " " + name;
    require_accessor(in, accessor, user.c_str(), {4});
    if (accessor_at(in, accessor, user.c_str()).count != source.vertex_count)
        gltf_refuse("%s: accessor %lld has not as many elements as POSITION", user.c_str(), (long long)accessor);
    read_floats_into(in, accessor, user.c_str(), values.data(), 4);
    return values;
}

std::vector<uint32_t> triangle_list(std::vector<uint32_t> corners, int mode) {
    if (mode == MODE_TRIANGLES) {
        corners.resize(corners.size() / 3 * 3);
        return corners;
    }
    std::vector<uint32_t> triangles;
    if (corners.size() < 3) return triangles;
    triangles.reserve((corners.size() - 2) * 3);
    for (size_t i = 0; i + 2 < corners.size(); i++) {
        if (mode == MODE_TRIANGLE_STRIP) {
            const bool odd = i % 2;
            triangles.insert(triangles.end(), {corners[i], corners[i + 1 + odd], corners[i + 2 - odd]});
        } else {
            triangles.insert(triangles.end(), {corners[i + 1], corners[i + 2], corners[0]});
        }
    }
    return triangles;
}

// Normals made as for any mesh without them; a vertex whose corners get different normals is split.
void make_normals(PRIMITIVE_DATA &data) {
    std::vector<float> positions(data.vertices.size() * 3);
    for (size_t v = 0; v < data.vertices.size(); v++) memcpy(&positions[v * 3], data.vertices[v].position, 3 * sizeof(float));
    const GENERATED_NORMALS made =
        generate_normals(positions.data(), data.vertices.size(), data.triangles.data(), data.triangles.size());
    std::unordered_map<uint64_t, uint32_t> split; // (vertex, normal) to the vertex made for it
    std::vector<VERTEX> vertices;
    vertices.reserve(data.vertices.size());
    std::vector<uint32_t> origins; // the vertex each made one copies, for the morph rows
    for (size_t c = 0; c < data.triangles.size(); c++) {
        const uint32_t vertex = data.triangles[c], normal = made.corner_normals[c];
        const auto [found, fresh] = split.emplace((uint64_t)vertex << 32 | normal, (uint32_t)vertices.size());
        if (fresh) {
            VERTEX &v = vertices.emplace_back(data.vertices[vertex]);
            memcpy(v.normal, &made.normals[(size_t)normal * 3], 3 * sizeof(float));
            if (!data.morph_base.empty()) origins.push_back(vertex);
        }
        data.triangles[c] = found->second;
    }
    if (!data.morph_base.empty()) {
        const size_t count = data.vertices.size();
        data.morph_base = gather_rows(data.morph_base, 6, origins);
        data.morph_deltas = gather_rows(data.morph_deltas, data.morph_deltas.size() / count, origins);
    }
    data.vertices = std::move(vertices);
}

// Up to eight influences: the four heaviest, heaviest first, renormalised to sum to 1. A vertex
// without weight keeps to the bind shape.
void write_influences(VERTEX &vertex, const uint32_t *joints, const float *weights, int count) {
    int order[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    std::stable_sort(order, order + count, [&](int a, int b) { return weights[a] > weights[b]; });
    float sum = 0;
    for (int k = 0; k < MAX_INFLUENCES; k++) {
        const bool kept = k < count && weights[order[k]] > 0;
        vertex.joint_indices[k] = kept ? (float)joints[order[k]] : 0.0f;
        vertex.joint_weights[k] = kept ? weights[order[k]] : 0.0f;
        sum += vertex.joint_weights[k];
    }
    if (sum <= 0) {
        vertex.joint_indices[0] = -1;
        vertex.joint_weights[0] = 1;
        return;
    }
    for (float &w : vertex.joint_weights) w /= sum;
}

void read_influences(GLTF_IMPORT &in, const SOURCE &source, PRIMITIVE_DATA &data, uint32_t joint_count) {
    std::vector<uint32_t> joints[2];
    std::vector<float> weights[2];
    int sets = 0;
    for (int set = 0; set < 2; set++) {
        const std::string joints_name = "JOINTS_" + std::to_string(set), weights_name = "WEIGHTS_" + std::to_string(set);
        weights[set] = weight_values(in, source, weights_name);
        if (weights[set].empty()) break;
        const int64_t accessor = attribute_accessor(source.primitive.attributes, joints_name);
        bool found = false;
        if (source.decoded)
            for (const auto &[key, values] : source.decoded->attributes)
                if (key == joints_name && values.size() == weights[set].size()) {
                    joints[set].assign(values.begin(), values.end());
                    found = true;
                }
        if (!found) {
            if (accessor == NONE) break;
            const std::string user = source.user + " " + joints_name;
            require_accessor(in, accessor, user.c_str(), {4});
            joints[set] = read_indices(in, accessor, user.c_str());
            if (joints[set].size() != weights[set].size())
                gltf_refuse("%s: accessor %lld has not as many elements as POSITION", user.c_str(), (long long)accessor);
        }
        sets = set + 1;
    }
    if (sets == 0) return;
    data.skinned = true;
    for (size_t v = 0; v < data.vertices.size(); v++) {
        uint32_t j[8];
        float w[8];
        for (int s = 0; s < sets; s++)
            for (int k = 0; k < 4; k++) {
                j[s * 4 + k] = joints[s][v * 4 + k];
                w[s * 4 + k] = weights[s][v * 4 + k];
                if (!(w[s * 4 + k] > 0)) w[s * 4 + k] = 0;
                if (w[s * 4 + k] > 0 && j[s * 4 + k] >= joint_count)
                    gltf_refuse("%s: JOINTS_%d names joint %u of a skin with %u joints", source.user.c_str(), s,
                           j[s * 4 + k], joint_count);
            }
        write_influences(data.vertices[v], j, w, sets * 4);
    }
}

// Each target's position and normal deltas, at its weight, added to the vertices; the first kept
// targets' deltas and the base are also kept for blending at other weights.
void add_morph_targets(GLTF_IMPORT &in, const SOURCE &source, const std::vector<float> &weights, size_t kept,
                       PRIMITIVE_DATA &data, bool has_normals) {
    std::vector<VERTEX> &vertices = data.vertices;
    if (kept > 0) {
        charge(in, (uint64_t)vertices.size() * 6 * (kept + 1) * sizeof(float), (source.user + " morph targets").c_str());
        data.morph_base.resize(vertices.size() * 6);
        for (size_t v = 0; v < vertices.size(); v++) {
            memcpy(&data.morph_base[v * 6], vertices[v].position, 3 * sizeof(float));
            memcpy(&data.morph_base[v * 6 + 3], vertices[v].normal, 3 * sizeof(float));
        }
        data.morph_deltas.assign(vertices.size() * 6 * kept, 0.0f);
        data.morph_normals = has_normals;
    }
    const std::vector<GLTF_ATTRIBUTES> &targets = source.primitive.targets;
    for (size_t t = 0; t < targets.size() && (t < weights.size() || t < kept); t++) {
        const float weight = t < weights.size() ? weights[t] : 0.0f;
        if (weight == 0 && t >= kept) continue;
        const std::string user = source.user + " target " + std::to_string(t);
        for (const bool normal : {false, true}) {
            const int64_t accessor = attribute_accessor(targets[t], normal ? "NORMAL" : "POSITION");
            if (accessor == NONE || (normal && !has_normals)) continue;
            const std::string target_user = user + (normal ? " NORMAL" : " POSITION");
            require_accessor(in, accessor, target_user.c_str(), {3});
            const std::vector<float> deltas = read_floats(in, accessor, target_user.c_str());
            if (deltas.size() != vertices.size() * 3)
                gltf_refuse("%s: accessor %lld has not as many elements as POSITION", target_user.c_str(), (long long)accessor);
            if (t < kept)
                for (size_t v = 0; v < vertices.size(); v++)
                    memcpy(&data.morph_deltas[(v * kept + t) * 6 + (normal ? 3 : 0)], &deltas[v * 3], 3 * sizeof(float));
            if (weight == 0) continue;
            for (size_t v = 0; v < vertices.size(); v++) {
                float *field = normal ? vertices[v].normal : vertices[v].position;
                for (int k = 0; k < 3; k++) field[k] += weight * deltas[v * 3 + k];
            }
        }
    }
}

} // namespace

bool read_primitive(GLTF_IMPORT &in, int64_t mesh_index, size_t primitive_index, const std::vector<float> &weights,
                    size_t kept_targets, uint32_t joint_count, PRIMITIVE_DATA &data) {
    const GLTF_MESH &mesh = in.document.meshes[(size_t)mesh_index];
    const GLTF_PRIMITIVE &primitive = mesh.primitives[primitive_index];
    const std::string user = "mesh " + std::to_string(mesh_index) + " primitive " + std::to_string(primitive_index);
    if (primitive.mode < MODE_TRIANGLES || primitive.mode > MODE_TRIANGLE_FAN) {
        gltf_warn(in, "%s: points and lines are not drawn, skipped", user.c_str());
        return false;
    }
    DECODED_PRIMITIVE decoded;
    const bool compressed = primitive.draco;
    if (compressed) decode_draco(in, primitive, decoded, user.c_str());
    SOURCE source{primitive, compressed ? &decoded : nullptr, user};
    const int64_t position_accessor = attribute_accessor(primitive.attributes, "POSITION");
    if (compressed) {
        source.vertex_count = decoded.vertex_count;
    } else {
        if (position_accessor == NONE) {
            gltf_warn(in, "%s has no POSITION, skipped", user.c_str());
            return false;
        }
        source.vertex_count = accessor_at(in, position_accessor, user.c_str()).count;
    }
    if (source.vertex_count == 0) return false;
    const size_t n = (size_t)source.vertex_count;
    charge(in, n * sizeof(VERTEX), user.c_str());
    std::vector<VERTEX> &vertices = data.vertices;
    vertices.assign(n, VERTEX{});
    if (!attribute_into(in, source, "POSITION", 3, vertices[0].position)) {
        gltf_warn(in, "%s has no POSITION, skipped", user.c_str());
        return false;
    }
    const bool has_normals = attribute_into(in, source, "NORMAL", 3, vertices[0].normal);
    const bool has_uv0 = attribute_into(in, source, "TEXCOORD_0", 2, vertices[0].uv0);
    const bool has_uv1 = attribute_into(in, source, "TEXCOORD_1", 2, vertices[0].uv1);
    add_morph_targets(in, source, weights, kept_targets, data, has_normals);
    for (VERTEX &vertex : vertices) {
        vertex.position[3] = 1;
        if (has_normals) {
            VEC3 normal{vertex.normal[0], vertex.normal[1], vertex.normal[2]};
            vec3_normalize(normal);
            vertex.normal[0] = normal.x, vertex.normal[1] = normal.y, vertex.normal[2] = normal.z;
        }
        // The second set falls back on the first, as a second texture unit reads it.
        if (has_uv0 && !has_uv1) memcpy(vertex.uv1, vertex.uv0, sizeof vertex.uv1);
    }
    if (joint_count > 0) read_influences(in, source, data, joint_count);

    std::vector<uint32_t> corners;
    if (compressed) {
        corners = std::move(decoded.indices);
    } else if (primitive.indices != NONE) {
        const std::string index_user = user + " indices";
        require_accessor(in, primitive.indices, index_user.c_str(), {1});
        corners = read_indices(in, primitive.indices, index_user.c_str());
    } else {
        charge(in, n * sizeof(uint32_t), user.c_str());
        corners.resize(n);
        for (size_t i = 0; i < n; i++) corners[i] = (uint32_t)i;
    }
    for (const uint32_t corner : corners)
        if (corner >= n) gltf_refuse("%s: index %u is not below the vertex count %zu", user.c_str(), corner, n);
    data.triangles = triangle_list(std::move(corners), primitive.mode);
    if (!has_normals) make_normals(data);
    return true;
}
