// Meshes: the vertices of a visit's pieces, one after another, as one set of attributes that every
// primitive shares; a primitive per material and primitive kind, its indices gathered from every
// piece. A skinned mesh is written from its bind vertices with the bind shape matrix applied, its
// influences normalised; a morphed one from its morph's base, the targets as deltas.
#include <cmath>
#include <cstring>

#include "export/gltf/export_local.h"
#include "model/model.h"
#include "model/morph.h"

namespace {

// The skinned source of a piece: bind vertices where the mesh keeps them.
bool skinned_piece(const MODEL3D *piece) {
    const MESH *mesh = piece->mesh;
    return mesh->skinned && piece->skeleton && mesh->bind_vertices.count == mesh->drawable_vertices.count;
}

const VERTEX *source_vertices(const MODEL3D *piece) {
    return skinned_piece(piece) ? piece->mesh->bind_vertices.data : piece->mesh->drawable_vertices.data;
}

const MORPH *morph_of(const MODEL3D *piece) {
    const MORPH *morph = piece->mesh->morph;
    return morph && morph->vertex_count == piece->mesh->drawable_vertices.count && morph->target_count > 0 &&
                   morph->base.size() == 6 * (size_t)morph->vertex_count &&
                   morph->targets.size() == 6 * (size_t)morph->vertex_count * morph->target_count
               ? morph
               : nullptr;
}

struct INFLUENCES {
    uint32_t joints[4] = {0, 0, 0, 0};
    float weights[4] = {0, 0, 0, 0};
    EXTRA_JOINTS uses;
};

// A vertex's influences as glTF has them: each joint once, the weights summing to 1 (the engine
// uses them as they are; glTF wants them normalised). An index naming no joint is left out. The
// bind shape alone (index -1) is the bind joint; a vertex without weight, which the engine draws
// at the model's origin, is bound to the zero joint, which takes it there.
INFLUENCES influences_of(const VERTEX &v, uint32_t joint_count, const EXTRA_JOINTS &extra) {
    INFLUENCES out;
    const uint32_t bind_joint = joint_count, zero_joint = joint_count + (extra.bind ? 1 : 0);
    int used = 0;
    double sum = 0;
    for (int k = 0; k < 4; k++) {
        const float w = v.joint_weights[k];
        if (!(w > 0) || !std::isfinite(w) || !std::isfinite(v.joint_indices[k])) continue;
        const double j = std::trunc((double)v.joint_indices[k]);
        uint32_t joint = 0;
        if (j == -1)
            joint = bind_joint, out.uses.bind = true;
        else if (j >= 0 && j < joint_count)
            joint = (uint32_t)j;
        else
            continue;
        int slot = 0;
        while (slot < used && out.joints[slot] != joint) slot++;
        if (slot == used) out.joints[used++] = joint;
        out.weights[slot] += w;
        sum += w;
    }
    if (!(sum > 0)) {
        out.uses.zero = true;
        out.joints[0] = zero_joint;
        out.weights[0] = 1;
        return out;
    }
    for (float &w : out.weights) w = (float)(w / sum);
    return out;
}

void normalized(float *n, const float fallback[3]) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0 && std::isfinite(length)) {
        for (int i = 0; i < 3; i++) n[i] /= length;
    } else {
        memcpy(n, fallback, 3 * sizeof(float));
    }
}

void finite_or_zero(float *values, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (!std::isfinite(values[i])) values[i] = 0;
}

// The bind shape matrix on a position, or its upper 3 × 3 on a direction.
void transform(const MATRIX &m, float *v, float w) {
    const float in[4] = {v[0], v[1], v[2], w};
    float out[4];
    mat_transform(m, in, out);
    memcpy(v, out, 3 * sizeof(float));
}

struct PRIMITIVE_OUT {
    const MATERIAL *material;
    PRIMITIVE_KIND kind;
    std::vector<uint32_t> indices;
};

int mode_of(PRIMITIVE_KIND kind) { return kind == PRIMITIVE_KIND::LINES ? 1 : kind == PRIMITIVE_KIND::POINTS ? 0 : 4; }
uint32_t corners_of(PRIMITIVE_KIND kind) {
    return kind == PRIMITIVE_KIND::LINES ? 2 : kind == PRIMITIVE_KIND::POINTS ? 1 : 3;
}

} // namespace

EXTRA_JOINTS mesh_extra_joints(const MODEL_VISIT &visit) {
    EXTRA_JOINTS extra;
    for (const MODEL3D *piece : visit.pieces) {
        if (!skinned_piece(piece)) continue;
        const VERTEX *vertices = source_vertices(piece);
        for (uint32_t v = 0; v < piece->mesh->drawable_vertices.count; v++) {
            const EXTRA_JOINTS uses = influences_of(vertices[v], piece->skeleton->joint_count, extra).uses;
            extra.bind |= uses.bind, extra.zero |= uses.zero;
        }
    }
    return extra;
}

int write_mesh(GLTF_EXPORT &ex, const MODEL_VISIT &visit, const EXTRA_JOINTS &extra, uint32_t *morph_targets,
               std::vector<float> *default_weights) {
    size_t total = 0;
    for (const MODEL3D *piece : visit.pieces) total += piece->mesh->drawable_vertices.count;
    const bool skinned = skinned_piece(visit.pieces[0]);
    const uint32_t joint_count = skinned ? visit.pieces[0]->skeleton->joint_count : 0;
    const MORPH *first_morph = morph_of(visit.pieces[0]);
    uint32_t targets = first_morph ? first_morph->target_count : 0;
    for (const MODEL3D *piece : visit.pieces) {
        const MORPH *morph = morph_of(piece);
        if (!morph || morph->target_count != targets) targets = 0;
    }
    std::vector<float> positions(3 * total), normals(3 * total), uv0(2 * total), uv1(2 * total);
    std::vector<float> colors, tangents, weights, deltas(targets * 6 * total);
    std::vector<uint32_t> joints;
    if (skinned) joints.resize(4 * total), weights.resize(4 * total);
    bool has_colors = true, has_tangents = true, textured = false, any_uv0 = false, any_uv1 = false, any_normal = false;
    for (const MODEL3D *piece : visit.pieces) {
        const VERTEX_EXTRAS *extras = piece->mesh->extras.get();
        has_colors &= extras && extras->has_colors && extras->vertices.size() == piece->mesh->drawable_vertices.count;
        has_tangents &= extras && extras->has_tangents && !skinned_piece(piece) &&
                        extras->vertices.size() == piece->mesh->drawable_vertices.count;
    }
    if (has_colors) colors.resize(4 * total);
    if (has_tangents) tangents.resize(4 * total);

    std::vector<PRIMITIVE_OUT> primitives;
    size_t base = 0;
    for (const MODEL3D *piece : visit.pieces) {
        const MESH *mesh = piece->mesh;
        const uint32_t count = mesh->drawable_vertices.count;
        const VERTEX *vertices = source_vertices(piece);
        const bool bind = skinned_piece(piece);
        const MORPH *morph = targets ? morph_of(piece) : nullptr;
        for (uint32_t v = 0; v < count; v++) {
            const VERTEX &vertex = vertices[v];
            float *p = &positions[3 * (base + v)], *n = &normals[3 * (base + v)];
            memcpy(p, morph ? &morph->base[6 * v] : vertex.position, 3 * sizeof(float));
            memcpy(n, morph ? &morph->base[6 * v + 3] : vertex.normal, 3 * sizeof(float));
            if (bind)
                transform(piece->skeleton->bind_shape_matrix, p, 1),
                    transform(piece->skeleton->bind_shape_matrix, n, 0);
            any_normal |= n[0] != 0 || n[1] != 0 || n[2] != 0;
            memcpy(&uv0[2 * (base + v)], vertex.uv0, 2 * sizeof(float));
            memcpy(&uv1[2 * (base + v)], vertex.uv1, 2 * sizeof(float));
            any_uv0 |= vertex.uv0[0] != 0 || vertex.uv0[1] != 0;
            any_uv1 |= vertex.uv1[0] != vertex.uv0[0] || vertex.uv1[1] != vertex.uv0[1];
            if (skinned) {
                const INFLUENCES influences = influences_of(vertex, joint_count, extra);
                for (int k = 0; k < 4; k++) {
                    joints[4 * (base + v) + k] = influences.joints[k];
                    weights[4 * (base + v) + k] = influences.weights[k];
                }
            }
            if (has_colors) memcpy(&colors[4 * (base + v)], mesh->extras->vertices[v].color, 4 * sizeof(float));
            if (has_tangents) memcpy(&tangents[4 * (base + v)], mesh->extras->vertices[v].tangent, 4 * sizeof(float));
            for (uint32_t t = 0; t < targets; t++) {
                float *d = &deltas[(t * total + base + v) * 6];
                const float *target = &morph->targets[((size_t)v * targets + t) * 6];
                for (int c = 0; c < 6; c++) d[c] = morph->normalized ? target[c] - morph->base[6 * v + c] : target[c];
                if (bind)
                    transform(piece->skeleton->bind_shape_matrix, d, 0),
                        transform(piece->skeleton->bind_shape_matrix, d + 3, 0);
            }
        }
        for (const SUBMESH *part = mesh->submeshes; part; part = part->next) {
            PRIMITIVE_OUT *into = nullptr;
            for (PRIMITIVE_OUT &primitive : primitives)
                if (primitive.material == part->material && primitive.kind == part->kind) into = &primitive;
            if (!into) into = &primitives.emplace_back(PRIMITIVE_OUT{part->material, part->kind, {}});
            textured |= part->material && (part->material->texture_count > 0 || part->material->pbr);
            const uint32_t corners = corners_of(part->kind);
            for (uint32_t i = 0; i + corners <= part->indices.count; i += corners) {
                bool inside = true;
                for (uint32_t c = 0; c < corners; c++) inside &= part->indices.data[i + c] < count;
                if (!inside) continue;
                for (uint32_t c = 0; c < corners; c++)
                    into->indices.push_back((uint32_t)(base + part->indices.data[i + c]));
            }
        }
        base += count;
    }
    size_t drawn = 0;
    for (const PRIMITIVE_OUT &primitive : primitives) drawn += !primitive.indices.empty();
    if (!drawn || total == 0) return -1;

    const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    finite_or_zero(positions.data(), positions.size());
    for (size_t v = 0; v < total; v++) normalized(&normals[3 * v], up);
    for (size_t v = 0; has_tangents && v < total; v++) {
        normalized(&tangents[4 * v], along);
        tangents[4 * v + 3] = tangents[4 * v + 3] < 0 ? -1.0f : 1.0f;
    }
    finite_or_zero(uv0.data(), uv0.size());
    finite_or_zero(uv1.data(), uv1.size());
    finite_or_zero(deltas.data(), deltas.size());
    if (has_colors)
        for (float &c : colors) c = std::isfinite(c) ? std::min(std::max(c, 0.0f), 1.0f) : 1.0f;

    JSON_OUT attributes;
    json_open_object(attributes);
    json_integer(attributes, "POSITION", float_accessor(ex, positions.data(), total, 3, true, TARGET_ARRAY_BUFFER));
    if (any_normal)
        json_integer(attributes, "NORMAL", float_accessor(ex, normals.data(), total, 3, false, TARGET_ARRAY_BUFFER));
    if (has_tangents && any_normal)
        json_integer(attributes, "TANGENT", float_accessor(ex, tangents.data(), total, 4, false, TARGET_ARRAY_BUFFER));
    if (any_uv0 || any_uv1 || textured)
        json_integer(attributes, "TEXCOORD_0", float_accessor(ex, uv0.data(), total, 2, false, TARGET_ARRAY_BUFFER));
    if (any_uv1)
        json_integer(attributes, "TEXCOORD_1", float_accessor(ex, uv1.data(), total, 2, false, TARGET_ARRAY_BUFFER));
    if (has_colors)
        json_integer(attributes, "COLOR_0", float_accessor(ex, colors.data(), total, 4, false, TARGET_ARRAY_BUFFER));
    if (skinned) {
        const uint32_t joint_total = joint_count + extra.bind + extra.zero;
        json_integer(attributes, "JOINTS_0",
                     integer_accessor(ex, joints, 4,
                                      joint_total <= 256 ? COMPONENT_UNSIGNED_BYTE : COMPONENT_UNSIGNED_SHORT,
                                      TARGET_ARRAY_BUFFER));
        json_integer(attributes, "WEIGHTS_0", float_accessor(ex, weights.data(), total, 4, false, TARGET_ARRAY_BUFFER));
    }
    json_close_object(attributes);

    JSON_OUT morphs;
    if (targets) {
        json_open_array(morphs);
        std::vector<float> position(3 * total), normal(3 * total);
        for (uint32_t t = 0; t < targets; t++) {
            for (size_t v = 0; v < total; v++) {
                memcpy(&position[3 * v], &deltas[(t * total + v) * 6], 3 * sizeof(float));
                memcpy(&normal[3 * v], &deltas[(t * total + v) * 6 + 3], 3 * sizeof(float));
            }
            json_open_object(morphs);
            json_integer(morphs, "POSITION", float_accessor(ex, position.data(), total, 3, true, TARGET_ARRAY_BUFFER));
            if (first_morph->normals)
                json_integer(morphs, "NORMAL", float_accessor(ex, normal.data(), total, 3, false, TARGET_ARRAY_BUFFER));
            json_close_object(morphs);
        }
        json_close_array(morphs);
        default_weights->assign(first_morph->blended.begin(), first_morph->blended.end());
        default_weights->resize(targets, 0.0f);
        finite_or_zero(default_weights->data(), default_weights->size());
    }
    *morph_targets = targets;

    JSON_LIST &meshes = ex.meshes;
    const int index = list_open(meshes);
    json_open_array(meshes.json, "primitives");
    for (const PRIMITIVE_OUT &primitive : primitives) {
        if (primitive.indices.empty()) continue;
        json_open_object(meshes.json);
        json_raw(meshes.json, "attributes", attributes.text);
        json_integer(meshes.json, "indices", index_accessor(ex, primitive.indices));
        if (primitive.material) json_integer(meshes.json, "material", write_material(ex, primitive.material));
        if (primitive.kind != PRIMITIVE_KIND::TRIANGLES) json_integer(meshes.json, "mode", mode_of(primitive.kind));
        if (targets) json_raw(meshes.json, "targets", morphs.text);
        json_close_object(meshes.json);
    }
    json_close_array(meshes.json);
    if (targets) json_floats(meshes.json, "weights", default_weights->data(), default_weights->size());
    list_close(meshes);
    return index;
}
