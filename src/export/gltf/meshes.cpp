// Meshes: the vertices of a visit's pieces, one after another, as one set of attributes that every
// primitive shares; a primitive per material and primitive kind, its indices gathered from every
// piece. A skinned mesh is written from its bind vertices with the bind shape matrix applied, its
// influences normalised; a morphed one from its morph's base, the targets as deltas.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/gltf/export_local.h"
#include "model/model.h"
#include "model/morph.h"

bool skinned_piece(const MODEL3D *piece) {
    const MESH *mesh = piece->mesh;
    return mesh->skinned && piece->skeleton && mesh->bind_vertices.count == mesh->drawable_vertices.count;
}

namespace {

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
    const double scale = 1 / sum; // one division, not four
    for (float &w : out.weights) w = (float)(w * scale);
    return out;
}

void normalized(float *n, const float fallback[3]) {
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0 && std::isfinite(length)) {
        const float scale = 1 / length;
        for (int i = 0; i < 3; i++) n[i] *= scale;
    } else {
        memcpy(n, fallback, 3 * sizeof(float));
    }
}

// The bind shape matrix on a position, or its upper 3 × 3 on a direction.
void transform(const MATRIX &m, float *v, float w) {
    const float in[4] = {v[0], v[1], v[2], w};
    float out[4];
    mat_transform(m, in, out);
    memcpy(v, out, 3 * sizeof(float));
}

// A primitive: the submeshes of every piece that share a material and a kind, each with the
// offset of its piece's vertices in the run.
struct PRIMITIVE_OUT {
    const MATERIAL *material;
    PRIMITIVE_KIND kind;
    struct PART {
        const SUBMESH *submesh;
        uint32_t base, count; // the piece's first vertex in the run, and its vertex count
    };
    std::vector<PART> parts;
    uint32_t corners = 0, highest = 0; // at most this many indices, none larger than highest
    int accessor = -1;                 // of the indices kept; -1: none
};

uint32_t corners_of(PRIMITIVE_KIND kind);

// Calls f(corners, n) for each whole primitive of the part whose corners name vertices its piece
// has (count of them); the loop made for each number of corners, which the compiler unrolls.
template <uint32_t CORNERS, typename F> void each_kept_of(const SUBMESH *part, uint32_t count, F f) {
    const uint16_t *data = part->indices.data;
    for (uint32_t i = 0; i + CORNERS <= part->indices.count; i += CORNERS) {
        bool inside = true;
        for (uint32_t c = 0; c < CORNERS; c++) inside &= data[i + c] < count;
        if (inside) f(data + i, CORNERS);
    }
}
template <typename F> void each_kept(const SUBMESH *part, uint32_t count, F f) {
    switch (corners_of(part->kind)) {
    case 3: each_kept_of<3>(part, count, f); break;
    case 2: each_kept_of<2>(part, count, f); break;
    default: each_kept_of<1>(part, count, f);
    }
}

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

namespace {

// A piece with what each of its vertices needs, looked up once.
struct PIECE {
    const MODEL3D *model;
    const MORPH *morph; // its morph, when the mesh's targets are written
    bool bind;          // skinned: bind vertices, the bind shape matrix applied
};

// A visit's pieces as one run of vertices, read attribute by attribute straight into the buffer.
struct MESH_SOURCE {
    const MODEL_VISIT *visit;
    std::vector<PIECE> pieces;
    size_t total = 0;
    uint32_t targets = 0;
    const MORPH *first_morph = nullptr;
    bool skinned = false, has_colors = true, has_tangents = true;
    bool textured = false;
};

// Calls f(piece, vertex index in the piece, vertex, index in the run) for every vertex.
template <typename F> void each_vertex(const MESH_SOURCE &source, F f) {
    size_t at = 0;
    for (const PIECE &piece : source.pieces) {
        const VERTEX *vertices = source_vertices(piece.model);
        const uint32_t count = piece.model->mesh->drawable_vertices.count;
        for (uint32_t v = 0; v < count; v++) f(piece, v, vertices[v], at + v);
        at += count;
    }
}

MESH_SOURCE mesh_source(const MODEL_VISIT &visit) {
    MESH_SOURCE source;
    source.visit = &visit;
    for (const MODEL3D *piece : visit.pieces) source.total += piece->mesh->drawable_vertices.count;
    source.skinned = skinned_piece(visit.pieces[0]);
    source.first_morph = morph_of(visit.pieces[0]);
    source.targets = source.first_morph ? source.first_morph->target_count : 0;
    for (const MODEL3D *piece : visit.pieces) {
        const MORPH *morph = morph_of(piece);
        if (!morph || morph->target_count != source.targets) source.targets = 0;
        const VERTEX_EXTRAS *extras = piece->mesh->extras.get();
        const size_t count = piece->mesh->drawable_vertices.count;
        source.has_colors &= extras && extras->has_colors && extras->vertices.size() == count;
        source.has_tangents &=
            extras && extras->has_tangents && !skinned_piece(piece) && extras->vertices.size() == count;
        for (const SUBMESH *part = piece->mesh->submeshes; part; part = part->next)
            source.textured |= part->material && (part->material->texture_count > 0 || part->material->pbr);
    }
    for (const MODEL3D *piece : visit.pieces) source.pieces.push_back({piece, nullptr, skinned_piece(piece)});
    if (source.targets == 0) source.first_morph = nullptr;
    for (PIECE &piece : source.pieces) piece.morph = source.targets ? morph_of(piece.model) : nullptr;
    return source;
}

// Position (w 1) or normal (w 0) of a vertex as written: the morph's base where there is one, the
// bind shape matrix applied to a skinned piece's.
void vertex_vector(const PIECE &piece, uint32_t v, const VERTEX &vertex, float w, float *out) {
    memcpy(out, piece.morph ? &piece.morph->base[6 * v + (w ? 0 : 3)] : (w ? vertex.position : vertex.normal),
           3 * sizeof(float));
    if (piece.bind) transform(piece.model->skeleton->bind_shape_matrix, out, w);
}

template <typename F> int attribute(GLTF_EXPORT &ex, const MESH_SOURCE &source, int components, bool bounds, F fill) {
    const size_t offset = bin_alloc(ex, source.total * components * sizeof(float));
    each_vertex(source, [&](const PIECE &piece, uint32_t v, const VERTEX &vertex, size_t at) {
        fill(piece, v, vertex, (float *)(ex.bin.data() + offset) + at * components);
    });
    return float_accessor_at(ex, offset, source.total, components, bounds, TARGET_ARRAY_BUFFER);
}

// The float attributes a mesh may have, in their order in the buffer and the document.
enum ATTRIBUTE_ID {
    POSITION,
    NORMAL,
    TANGENT,
    TEXCOORD_0,
    TEXCOORD_1,
    COLOR_0,
    WEIGHTS_0,
    ATTRIBUTE_COUNT
};
const struct {
    const char *name;
    int components;
} ATTRIBUTES[ATTRIBUTE_COUNT] = {{"POSITION", 3},   {"NORMAL", 3},  {"TANGENT", 4},  {"TEXCOORD_0", 2},
                                 {"TEXCOORD_1", 2}, {"COLOR_0", 4}, {"WEIGHTS_0", 4}};
const size_t NONE = SIZE_MAX;

struct VERTEX_ATTRIBUTES {
    size_t offset[ATTRIBUTE_COUNT]; // in the buffer; NONE: not written
    std::vector<uint32_t> joints;   // four per vertex, skinned only
};

// Every attribute the mesh has, filled in one pass over its vertices, which reads each vertex once
// (the vertex data is the largest thing the writer reads). Whether the mesh has normals and
// texture coordinates is learnt in the same pass: those attributes are filled meanwhile, and the
// ones it turns out not to have are taken out of the buffer afterwards, the later ones moved down,
// so that the buffer is as if only the kept ones had been written. Their accessors are left to
// the caller.
VERTEX_ATTRIBUTES write_vertices(GLTF_EXPORT &ex, const MESH_SOURCE &source, const EXTRA_JOINTS &extra) {
    const bool filled[ATTRIBUTE_COUNT] = {true,          true, source.has_tangents, true, true, source.has_colors,
                                          source.skinned};
    size_t offset[ATTRIBUTE_COUNT]; // every one's size is a multiple of 4: they lie end to end
    for (int a = 0; a < ATTRIBUTE_COUNT; a++)
        offset[a] = filled[a] ? bin_alloc(ex, source.total * ATTRIBUTES[a].components * sizeof(float)) : NONE;
    float *out[ATTRIBUTE_COUNT]; // taken once the buffer has stopped growing
    for (int a = 0; a < ATTRIBUTE_COUNT; a++) out[a] = filled[a] ? (float *)(ex.bin.data() + offset[a]) : nullptr;
    VERTEX_ATTRIBUTES written;
    const uint32_t joint_count = source.skinned ? source.visit->pieces[0]->skeleton->joint_count : 0;
    if (source.skinned) written.joints.resize(4 * source.total);
    const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0};
    bool any_normal = false, any_uv0 = false, any_uv1 = false;
    each_vertex(source, [&](const PIECE &piece, uint32_t v, const VERTEX &vertex, size_t at) {
        any_normal |= vertex.normal[0] != 0 || vertex.normal[1] != 0 || vertex.normal[2] != 0;
        any_uv0 |= vertex.uv0[0] != 0 || vertex.uv0[1] != 0;
        any_uv1 |= vertex.uv1[0] != vertex.uv0[0] || vertex.uv1[1] != vertex.uv0[1];
        vertex_vector(piece, v, vertex, 1, out[POSITION] + 3 * at);
        if (out[NORMAL]) {
            float *normal = out[NORMAL] + 3 * at;
            vertex_vector(piece, v, vertex, 0, normal);
            normalized(normal, up);
        }
        if (out[TANGENT]) {
            float *tangent = out[TANGENT] + 4 * at;
            memcpy(tangent, piece.model->mesh->extras->vertices[v].tangent, 4 * sizeof(float));
            normalized(tangent, along);
            tangent[3] = tangent[3] < 0 ? -1.0f : 1.0f;
        }
        if (out[TEXCOORD_0]) memcpy(out[TEXCOORD_0] + 2 * at, vertex.uv0, 2 * sizeof(float));
        if (out[TEXCOORD_1]) memcpy(out[TEXCOORD_1] + 2 * at, vertex.uv1, 2 * sizeof(float));
        if (out[COLOR_0])
            for (int c = 0; c < 4; c++) {
                const float x = piece.model->mesh->extras->vertices[v].color[c];
                out[COLOR_0][4 * at + c] = std::isfinite(x) ? std::min(std::max(x, 0.0f), 1.0f) : 1.0f;
            }
        if (out[WEIGHTS_0]) {
            const INFLUENCES influences = influences_of(vertex, joint_count, extra);
            memcpy(out[WEIGHTS_0] + 4 * at, influences.weights, sizeof influences.weights);
            memcpy(&written.joints[4 * at], influences.joints, sizeof influences.joints);
        }
    });
    const bool kept[ATTRIBUTE_COUNT] = {true,
                                        any_normal,
                                        source.has_tangents && any_normal,
                                        any_uv0 || any_uv1 || source.textured,
                                        any_uv1,
                                        source.has_colors,
                                        source.skinned};
    size_t end = offset[POSITION];
    for (int a = 0; a < ATTRIBUTE_COUNT; a++) {
        written.offset[a] = NONE;
        if (!filled[a] || !kept[a]) continue;
        const size_t size = source.total * ATTRIBUTES[a].components * sizeof(float);
        if (offset[a] != end) memmove(ex.bin.data() + end, ex.bin.data() + offset[a], size);
        written.offset[a] = end;
        end += size;
    }
    ex.bin.resize(end);
    return written;
}

template <typename INDEX> size_t fill_indices(const PRIMITIVE_OUT &primitive, INDEX *out) {
    INDEX *first = out;
    for (const PRIMITIVE_OUT::PART &part : primitive.parts)
        each_kept(part.submesh, part.count, [&](const uint16_t *corner, uint32_t corners) {
            for (uint32_t c = 0; c < corners; c++) *out++ = (INDEX)(part.base + corner[c]);
        });
    return (size_t)(out - first);
}

// The indices a primitive keeps, in one pass: room for them all, the buffer cut back to those kept.
// 16-bit when every index fits below 65535, which glTF keeps for primitive restart. -1 for none.
int indices(GLTF_EXPORT &ex, const PRIMITIVE_OUT &primitive) {
    const bool narrow = primitive.highest < 65535;
    const size_t width = narrow ? 2 : 4, offset = bin_alloc(ex, (size_t)primitive.corners * width);
    const size_t kept = narrow ? fill_indices(primitive, (uint16_t *)(ex.bin.data() + offset))
                               : fill_indices(primitive, (uint32_t *)(ex.bin.data() + offset));
    ex.bin.resize(kept ? offset + kept * width : offset);
    if (!kept) return -1;
    return index_accessor_at(ex, offset, kept, narrow, primitive.kind == PRIMITIVE_KIND::TRIANGLES);
}

} // namespace

int write_mesh(GLTF_EXPORT &ex, const MODEL_VISIT &visit, const EXTRA_JOINTS &extra, uint32_t *morph_targets,
               std::vector<float> *default_weights) {
    const MESH_SOURCE source = mesh_source(visit);
    const size_t total = source.total;
    const uint32_t targets = source.targets;
    std::vector<PRIMITIVE_OUT> primitives;
    uint32_t base = 0;
    for (const MODEL3D *piece : visit.pieces) {
        const uint32_t count = piece->mesh->drawable_vertices.count;
        for (const SUBMESH *part = piece->mesh->submeshes; part; part = part->next) {
            PRIMITIVE_OUT *into = nullptr;
            for (PRIMITIVE_OUT &primitive : primitives)
                if (primitive.material == part->material && primitive.kind == part->kind) into = &primitive;
            if (!into) into = &primitives.emplace_back(PRIMITIVE_OUT{part->material, part->kind, {}});
            into->parts.push_back({part, base, count});
            const uint32_t corners = corners_of(part->kind);
            into->corners += part->indices.count / corners * corners;
            if (count) into->highest = std::max(into->highest, base + count - 1);
        }
        base += count;
    }
    if (total == 0) return -1;
    const DRACO_MARK mark = draco_mark(ex);
    size_t drawn = 0;
    for (PRIMITIVE_OUT &primitive : primitives)
        if (primitive.corners) drawn += (primitive.accessor = indices(ex, primitive)) >= 0;
    if (!drawn) return -1;

    const VERTEX_ATTRIBUTES written = write_vertices(ex, source, extra);
    JSON_OUT attributes;
    json_open_object(attributes);
    for (int a = 0; a < ATTRIBUTE_COUNT; a++)
        if (written.offset[a] != NONE)
            json_integer(attributes, ATTRIBUTES[a].name,
                         float_accessor_at(ex, written.offset[a], total, ATTRIBUTES[a].components, a == POSITION,
                                           TARGET_ARRAY_BUFFER));
    if (source.skinned) {
        const uint32_t joint_total = visit.pieces[0]->skeleton->joint_count + extra.bind + extra.zero;
        json_integer(attributes, "JOINTS_0",
                     integer_accessor(ex, written.joints, 4,
                                      joint_total <= 256 ? COMPONENT_UNSIGNED_BYTE : COMPONENT_UNSIGNED_SHORT,
                                      TARGET_ARRAY_BUFFER));
    }
    json_close_object(attributes);

    JSON_OUT morphs;
    if (targets) {
        json_open_array(morphs);
        for (uint32_t t = 0; t < targets; t++) {
            // Deltas: a normalised morph's targets are whole shapes, a relative one's are deltas already.
            auto delta = [&](int part) {
                return [&, part](const PIECE &piece, uint32_t v, const VERTEX &, float *out) {
                    const MORPH *morph = piece.morph;
                    const float *target = &morph->targets[((size_t)v * targets + t) * 6 + part];
                    for (int c = 0; c < 3; c++)
                        out[c] = morph->normalized ? target[c] - morph->base[6 * v + part + c] : target[c];
                    if (piece.bind) transform(piece.model->skeleton->bind_shape_matrix, out, 0);
                };
            };
            json_open_object(morphs);
            json_integer(morphs, "POSITION", attribute(ex, source, 3, true, delta(0)));
            if (source.first_morph->normals && written.offset[NORMAL] != NONE)
                json_integer(morphs, "NORMAL", attribute(ex, source, 3, false, delta(3)));
            json_close_object(morphs);
        }
        json_close_array(morphs);
        default_weights->assign(source.first_morph->blended.begin(), source.first_morph->blended.end());
        default_weights->resize(targets, 0.0f);
    }
    *morph_targets = targets;

    // Draco streams hold triangles, and no morph targets.
    std::vector<DRACO_PRIMITIVE> draco;
    if (ex.options.compression == GLTF_COMPRESSION::DRACO && !targets &&
        std::all_of(primitives.begin(), primitives.end(), [](const PRIMITIVE_OUT &primitive) {
            return primitive.accessor < 0 || primitive.kind == PRIMITIVE_KIND::TRIANGLES;
        })) {
        std::vector<int> triangles;
        for (const PRIMITIVE_OUT &primitive : primitives)
            if (primitive.accessor >= 0) triangles.push_back(primitive.accessor);
        draco = draco_primitives(ex, mark, attributes.text, triangles);
    }

    JSON_LIST &meshes = ex.meshes;
    const int index = list_open(meshes);
    json_open_array(meshes.json, "primitives");
    size_t drawn_index = 0;
    for (const PRIMITIVE_OUT &primitive : primitives) {
        if (primitive.accessor < 0) continue;
        const DRACO_PRIMITIVE *compressed = draco.empty() ? nullptr : &draco[drawn_index++];
        json_open_object(meshes.json);
        json_raw(meshes.json, "attributes", compressed ? compressed->attributes : attributes.text);
        json_integer(meshes.json, "indices", compressed ? compressed->indices : primitive.accessor);
        if (primitive.material) json_integer(meshes.json, "material", write_material(ex, primitive.material));
        if (primitive.kind != PRIMITIVE_KIND::TRIANGLES) json_integer(meshes.json, "mode", mode_of(primitive.kind));
        if (targets) json_raw(meshes.json, "targets", morphs.text);
        if (compressed) json_raw(meshes.json, "extensions", compressed->extensions);
        json_close_object(meshes.json);
    }
    json_close_array(meshes.json);
    if (targets) json_floats(meshes.json, "weights", default_weights->data(), default_weights->size());
    list_close(meshes);
    return index;
}
