// One primitive's triangles and vertices: attributes from accessors (or a Draco stream), morph
// targets at the given weights, strips and fans as triangle lists, normals made where none are given.
// The vertices are written in one pass, a run of them at a time, each attribute read where it lies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "import/gltf/primitives.h"
#include "import/gltf/vertex_extras.h"
#include "import/mesh_normals.h"
#include "model/morph.h"
#include "model/skinning.h"

namespace {

enum {
    MODE_POINTS = 0,
    MODE_LINES = 1,
    MODE_LINE_LOOP = 2,
    MODE_LINE_STRIP = 3,
    MODE_TRIANGLES = 4,
    MODE_TRIANGLE_STRIP = 5,
    MODE_TRIANGLE_FAN = 6
};

constexpr size_t VERTEX_FLOATS = sizeof(VERTEX) / sizeof(float);
constexpr size_t RUN = 256; // vertices per run: a run's attributes all land while it is in the cache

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

const std::vector<float> *decoded_attribute(const SOURCE &source, std::string_view name) {
    if (source.decoded)
        for (const auto &[key, values] : source.decoded->attributes)
            if (key == name) return &values;
    return nullptr;
}

void read_decoded(const std::vector<float> &values, int components, ATTRIBUTE_READER &reader) {
    reader.first = (const uint8_t *)values.data();
    reader.stride = (uint64_t)components * sizeof(float);
    reader.type = GL_FLOAT_TYPE;
    reader.components = components;
}

// Whether a vertex attribute's accessor has one element of the given components per vertex; if not,
// it is left out with a warning (some writers' files), saying what that leaves out.
bool usable_attribute(GLTF_IMPORT &in, const SOURCE &source, int64_t accessor, const std::string &user, int components,
                      const char *left_out) {
    if (!accessor_suits(in, accessor, {components})) {
        gltf_warn(in, "%s: accessor %lld has %d components per element, not %d; %s", user.c_str(), (long long)accessor,
                  accessor_at(in, accessor).components, components, left_out);
        return false;
    }
    const uint64_t count = accessor_at(in, accessor).count;
    if (count != source.vertex_count) {
        gltf_warn(in, "%s: accessor %lld has %llu elements, POSITION has %llu; %s", user.c_str(), (long long)accessor,
                  (unsigned long long)count, (unsigned long long)source.vertex_count, left_out);
        return false;
    }
    return true;
}

// Position, normal or texture coordinates; false when the primitive does not have them.
bool attribute(GLTF_IMPORT &in, const SOURCE &source, std::string_view name, int components, ATTRIBUTE_READER &reader) {
    if (const std::vector<float> *values = decoded_attribute(source, name)) {
        if (values->size() != source.vertex_count * (size_t)components)
            gltf_refuse("%s: Draco attribute %.*s does not hold %llu elements of %d components", source.user.c_str(),
                        (int)name.size(), name.data(), (unsigned long long)source.vertex_count, components);
        read_decoded(*values, components, reader);
        return true;
    }
    const int64_t accessor = attribute_accessor(source.primitive.attributes, name);
    if (accessor == NONE) return false;
    const std::string user = source.user + " " + std::string(name);
    if (name == "POSITION")
        require_accessor(in, accessor, user.c_str(), {components});
    else if (!usable_attribute(in, source, accessor, user, components, "the attribute is not read"))
        return false;
    attribute_reader(in, accessor, user.c_str(), false, reader);
    return true;
}

// A morph target's position and normal deltas, at its weight.
struct TARGET {
    float weight = 0;
    bool has_position = false, has_normal = false;
    ATTRIBUTE_READER position, normal;
};

// Up to two sets of four influences.
struct INFLUENCES {
    int sets = 0;
    ATTRIBUTE_READER joints[2], weights[2];
    std::vector<uint32_t> decoded_joints[2];
};

// A morph target's position or normal deltas; false when it has none, or (with a warning) when
// they are not one per vertex.
bool target_deltas(GLTF_IMPORT &in, const SOURCE &source, size_t target, bool normal, ATTRIBUTE_READER &reader) {
    const int64_t accessor = attribute_accessor(source.primitive.targets[target], normal ? "NORMAL" : "POSITION");
    if (accessor == NONE) return false;
    const std::string user = source.user + " target " + std::to_string(target) + (normal ? " NORMAL" : " POSITION");
    if (!usable_attribute(in, source, accessor, user, 3, "its deltas are not applied")) return false;
    attribute_reader(in, accessor, user.c_str(), false, reader);
    return true;
}

void prepare_targets(GLTF_IMPORT &in, const SOURCE &source, const std::vector<float> &weights, bool has_normals,
                     std::vector<TARGET> &out) {
    const std::vector<GLTF_ATTRIBUTES> &targets = source.primitive.targets;
    for (size_t t = 0; t < targets.size() && t < weights.size(); t++) {
        if (weights[t] == 0) continue;
        TARGET &target = out.emplace_back();
        target.weight = weights[t];
        target.has_position = target_deltas(in, source, t, false, target.position);
        target.has_normal = has_normals && target_deltas(in, source, t, true, target.normal);
    }
}

// A set of influences that cannot be read ends them: the vertices follow the sets before it, or
// with none the bind shape alone.
constexpr const char *INFLUENCES_LEFT_OUT = "the influences from this set on are not read";

void prepare_influences(GLTF_IMPORT &in, const SOURCE &source, INFLUENCES &influences) {
    for (int set = 0; set < 2; set++) {
        const std::string joints_name = "JOINTS_" + std::to_string(set),
                          weights_name = "WEIGHTS_" + std::to_string(set);
        if (const std::vector<float> *values = decoded_attribute(source, weights_name)) {
            if (values->size() != source.vertex_count * 4)
                gltf_refuse("%s: Draco attribute %s does not hold 4 components per vertex", source.user.c_str(),
                            weights_name.c_str());
            read_decoded(*values, 4, influences.weights[set]);
        } else {
            const int64_t accessor = attribute_accessor(source.primitive.attributes, weights_name);
            if (accessor == NONE) break;
            const std::string user = source.user + " " + weights_name;
            if (!usable_attribute(in, source, accessor, user, 4, INFLUENCES_LEFT_OUT)) break;
            attribute_reader(in, accessor, user.c_str(), false, influences.weights[set]);
        }
        ATTRIBUTE_READER &joints = influences.joints[set];
        const std::vector<float> *values = decoded_attribute(source, joints_name);
        if (values && values->size() == source.vertex_count * 4) {
            std::vector<uint32_t> &integers = influences.decoded_joints[set];
            integers.assign(values->begin(), values->end());
            joints.first = (const uint8_t *)integers.data();
            joints.stride = 4 * sizeof(uint32_t);
            joints.type = GL_UNSIGNED_INT_TYPE;
            joints.components = 4;
        } else {
            const int64_t accessor = attribute_accessor(source.primitive.attributes, joints_name);
            if (accessor == NONE) break;
            const std::string user = source.user + " " + joints_name;
            if (!usable_attribute(in, source, accessor, user, 4, INFLUENCES_LEFT_OUT)) break;
            attribute_reader(in, accessor, user.c_str(), true, joints);
        }
        influences.sets = set + 1;
    }
}

// Up to eight influences: the four heaviest, heaviest first (equal weights in their order),
// renormalised to sum to 1. A vertex without weight keeps to the bind shape.
void write_influences(VERTEX &vertex, const uint32_t *joints, const float *weights, int count) {
    int order[8];
    for (int i = 0; i < count; i++) {
        int at = i;
        for (; at > 0 && weights[order[at - 1]] < weights[i]; at--) order[at] = order[at - 1];
        order[at] = i;
    }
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

template <size_t N> void zero_field(VERTEX *vertices, size_t count, float (VERTEX::*field)[N]) {
    for (size_t i = 0; i < count; i++) std::fill_n(vertices[i].*field, N, 0.0f);
}

// The primitive's attributes, ready to be read.
struct READERS {
    ATTRIBUTE_READER position, normal, uv0, uv1;
    bool has_normals = false, has_uv0 = false, has_uv1 = false;
    std::vector<TARGET> targets;
    INFLUENCES influences;
    uint32_t joint_count = 0;
};

void add_deltas(const ATTRIBUTE_READER &reader, float weight, size_t start, size_t count, VERTEX *out, bool normal) {
    float deltas[RUN * 3];
    read_run(reader, start, count, deltas, 3);
    for (size_t i = 0; i < count; i++) {
        float *field = normal ? out[i].normal : out[i].position;
        for (int k = 0; k < 3; k++) field[k] += weight * deltas[i * 3 + k];
    }
}

void read_influences_run(const READERS &r, const std::string &user, size_t start, size_t count, VERTEX *out) {
    const INFLUENCES &influences = r.influences;
    if (influences.sets == 0) {
        zero_field(out, count, &VERTEX::joint_indices);
        zero_field(out, count, &VERTEX::joint_weights);
        if (r.joint_count > 0) // no influences: the bind shape alone
            for (size_t i = 0; i < count; i++) {
                out[i].joint_indices[0] = -1;
                out[i].joint_weights[0] = 1;
            }
        return;
    }
    uint32_t joints[2][RUN * 4];
    float weights[2][RUN * 4];
    // A whole run checked at once, in loops without a branch; the first culprit is looked for after.
    bool unsound = false;
    for (int s = 0; s < influences.sets; s++) {
        read_run_integers(influences.joints[s], start, count, joints[s]);
        read_run(influences.weights[s], start, count, weights[s], 4);
        for (size_t k = 0; k < count * 4; k++) {
            const bool weighs = weights[s][k] > 0;
            weights[s][k] = weighs ? weights[s][k] : 0.0f;
            unsound |= weighs & (joints[s][k] >= r.joint_count);
        }
    }
    if (unsound)
        for (size_t i = 0; i < count; i++)
            for (int s = 0; s < influences.sets; s++)
                for (size_t k = i * 4; k < i * 4 + 4; k++)
                    if (weights[s][k] > 0 && joints[s][k] >= r.joint_count)
                        gltf_refuse("%s: JOINTS_%d names joint %u of a skin with %u joints", user.c_str(), s,
                                    joints[s][k], r.joint_count);
    for (size_t i = 0; i < count; i++) {
        if (influences.sets == 1) {
            write_influences(out[i], &joints[0][i * 4], &weights[0][i * 4], 4);
            continue;
        }
        uint32_t j[8];
        float w[8];
        for (int s = 0; s < 2; s++) {
            memcpy(j + s * 4, &joints[s][i * 4], 4 * sizeof(uint32_t));
            memcpy(w + s * 4, &weights[s][i * 4], 4 * sizeof(float));
        }
        write_influences(out[i], j, w, 8);
    }
}

void read_vertices(const READERS &r, const std::string &user, size_t n, VERTEX *out) {
    for (size_t start = 0; start < n; start += RUN) {
        const size_t count = std::min(RUN, n - start);
        VERTEX *v = out + start;
        read_run(r.position, start, count, v->position, VERTEX_FLOATS);
        if (r.has_normals)
            read_run(r.normal, start, count, v->normal, VERTEX_FLOATS);
        else
            zero_field(v, count, &VERTEX::normal);
        if (r.has_uv0)
            read_run(r.uv0, start, count, v->uv0, VERTEX_FLOATS);
        else
            zero_field(v, count, &VERTEX::uv0);
        if (r.has_uv1) read_run(r.uv1, start, count, v->uv1, VERTEX_FLOATS);
        for (const TARGET &target : r.targets) {
            if (target.has_position) add_deltas(target.position, target.weight, start, count, v, false);
            if (target.has_normal) add_deltas(target.normal, target.weight, start, count, v, true);
        }
        for (size_t i = 0; i < count; i++) {
            VERTEX &vertex = v[i];
            vertex.position[3] = 1;
            if (r.has_normals) {
                VEC3 normal{vertex.normal[0], vertex.normal[1], vertex.normal[2]};
                vec3_normalize(normal);
                vertex.normal[0] = normal.x, vertex.normal[1] = normal.y, vertex.normal[2] = normal.z;
            }
            // The second set falls back on the first, as a second texture unit reads it.
            if (!r.has_uv1) memcpy(vertex.uv1, vertex.uv0, sizeof vertex.uv1);
        }
        read_influences_run(r, user, start, count, v);
    }
}

PRIMITIVE_KIND mode_kind(int64_t mode) {
    return mode == MODE_POINTS     ? PRIMITIVE_KIND::POINTS
           : mode < MODE_TRIANGLES ? PRIMITIVE_KIND::LINES
                                   : PRIMITIVE_KIND::TRIANGLES;
}

// Loops and strips as one segment per pair of corners, the loop closed back to its first corner.
std::vector<uint32_t> segment_list(std::vector<uint32_t> corners, int64_t mode) {
    if (mode == MODE_LINES) {
        corners.resize(corners.size() / 2 * 2);
        return corners;
    }
    std::vector<uint32_t> segments;
    if (corners.size() < 2) return segments;
    segments.reserve(2 * corners.size());
    for (size_t i = 0; i + 1 < corners.size(); i++) segments.insert(segments.end(), {corners[i], corners[i + 1]});
    if (mode == MODE_LINE_LOOP) segments.insert(segments.end(), {corners.back(), corners[0]});
    return segments;
}

// The primitive's corners as the lists a submesh of its kind draws: three per triangle, two per
// segment, one per point.
std::vector<uint32_t> element_list(std::vector<uint32_t> corners, int64_t mode) {
    if (mode == MODE_POINTS) return corners;
    if (mode < MODE_TRIANGLES) return segment_list(std::move(corners), mode);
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

// The base and the first kept targets' deltas of the primitive's n vertices, row for row after the
// rows already kept, for blending at other weights.
void keep_morph_rows(GLTF_IMPORT &in, const SOURCE &source, const READERS &r, size_t n, MORPH_ROWS &morph) {
    const size_t kept = morph.targets, first = morph.base.size() / 6;
    charge(in, (uint64_t)n * 6 * (kept + 1) * sizeof(float), (source.user + " morph targets").c_str());
    morph.base.resize((first + n) * 6);
    morph.deltas.resize((first + n) * 6 * kept, 0.0f);
    float *base = &morph.base[first * 6];
    read_run(r.position, 0, n, base, 6);
    if (r.has_normals)
        read_run(r.normal, 0, n, base + 3, 6);
    else
        for (size_t v = 0; v < n; v++) std::fill_n(base + v * 6 + 3, 3, 0.0f);
    morph.normals |= r.has_normals;
    const std::vector<GLTF_ATTRIBUTES> &targets = source.primitive.targets;
    for (size_t t = 0; t < kept && t < targets.size(); t++) {
        for (const bool normal : {false, true}) {
            ATTRIBUTE_READER deltas;
            if ((normal && !r.has_normals) || !target_deltas(in, source, t, normal, deltas)) continue;
            read_run(deltas, 0, n, &morph.deltas[(first * kept + t) * 6 + (normal ? 3 : 0)], 6 * kept);
        }
    }
}

// Triangles, segments or points that name a vertex the primitive does not have are left out, as
// their corners cannot be drawn; the others are what the writer meant.
void drop_elements_past(GLTF_IMPORT &in, const std::string &user, size_t n, PRIMITIVE_KIND kind,
                        std::vector<uint32_t> &elements) {
    const size_t corners = primitive_corners(kind);
    size_t kept = 0, dropped = 0;
    uint32_t example = 0;
    for (size_t e = 0; e + corners <= elements.size(); e += corners) {
        const uint32_t *element = &elements[e];
        const uint32_t largest = *std::max_element(element, element + corners);
        if (largest >= n) {
            example = largest;
            dropped++;
            continue;
        }
        std::copy_n(element, corners, &elements[kept]);
        kept += corners;
    }
    elements.resize(kept);
    const char *what = kind == PRIMITIVE_KIND::TRIANGLES ? "triangles"
                       : kind == PRIMITIVE_KIND::LINES   ? "segments"
                                                         : "points";
    if (dropped)
        gltf_warn(in, "%s: index %u is not below the vertex count %zu; %zu %s naming such vertices are left out",
                  user.c_str(), example, n, dropped, what);
}

// Normals made as for any mesh without them, for the vertices from first on; a vertex whose
// corners get different normals is split, and its morph rows with it. Returns the vertex each
// made one copies.
std::vector<uint32_t> make_normals(VERTEX_LIST &list, size_t first, std::vector<uint32_t> &triangles,
                                   MORPH_ROWS &morph) {
    const size_t count = list.size() - first;
    std::vector<float> positions(count * 3);
    for (size_t v = 0; v < count; v++) memcpy(&positions[v * 3], list[first + v].position, 3 * sizeof(float));
    const GENERATED_NORMALS made = generate_normals(positions.data(), count, triangles.data(), triangles.size());
    std::unordered_map<uint64_t, uint32_t> split; // (vertex, normal) to the vertex made for it
    std::vector<VERTEX> vertices;
    vertices.reserve(count);
    std::vector<uint32_t> origins; // the vertex each made one copies
    for (size_t c = 0; c < triangles.size(); c++) {
        const uint32_t vertex = triangles[c], normal = made.corner_normals[c];
        const auto [found, fresh] = split.emplace((uint64_t)vertex << 32 | normal, (uint32_t)vertices.size());
        if (fresh) {
            VERTEX &v = vertices.emplace_back(list[first + vertex]);
            memcpy(v.normal, &made.normals[(size_t)normal * 3], 3 * sizeof(float));
            origins.push_back(vertex);
        }
        triangles[c] = found->second;
    }
    list.resize(first + vertices.size());
    std::copy(vertices.begin(), vertices.end(), list.begin() + (ptrdiff_t)first);
    if (morph.targets > 0) {
        const auto regather = [&](std::vector<float> &rows, size_t width) {
            const std::vector<float> own(rows.begin() + (ptrdiff_t)(first * width), rows.end());
            const std::vector<float> gathered = gather_rows(own, width, origins);
            rows.resize(first * width);
            rows.insert(rows.end(), gathered.begin(), gathered.end());
        };
        regather(morph.base, 6);
        regather(morph.deltas, 6 * morph.targets);
    }
    return origins;
}

} // namespace

PRIMITIVE_READ read_primitive(GLTF_IMPORT &in, int64_t mesh_index, size_t primitive_index,
                              const std::vector<float> &weights, uint32_t joint_count, VERTEX_LIST &vertices,
                              MORPH_ROWS &morph, VERTEX_EXTRA_ROWS &extras) {
    const GLTF_MESH &mesh = in.document.meshes[(size_t)mesh_index];
    const GLTF_PRIMITIVE &primitive = mesh.primitives[primitive_index];
    const std::string user = "mesh " + std::to_string(mesh_index) + " primitive " + std::to_string(primitive_index);
    if (primitive.mode < MODE_POINTS || primitive.mode > MODE_TRIANGLE_FAN) {
        gltf_warn(in, "%s: mode %lld is none of glTF's, skipped", user.c_str(), (long long)primitive.mode);
        return {};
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
            return {};
        }
        source.vertex_count = accessor_at(in, position_accessor).count;
    }
    if (source.vertex_count == 0) return {};
    const size_t n = (size_t)source.vertex_count;
    READERS readers;
    if (!attribute(in, source, "POSITION", 3, readers.position)) {
        gltf_warn(in, "%s has no POSITION, skipped", user.c_str());
        return {};
    }
    readers.has_normals = attribute(in, source, "NORMAL", 3, readers.normal);
    readers.has_uv0 = attribute(in, source, "TEXCOORD_0", 2, readers.uv0);
    readers.has_uv1 = attribute(in, source, "TEXCOORD_1", 2, readers.uv1);
    prepare_targets(in, source, weights, readers.has_normals, readers.targets);
    readers.joint_count = joint_count;
    if (joint_count > 0) prepare_influences(in, source, readers.influences);
    charge(in, n * sizeof(VERTEX), user.c_str()); // once the attributes are known to fit their views
    const size_t first = vertices.size();
    vertices.resize(first + n);
    read_vertices(readers, user, n, vertices.data() + first);
    if (morph.targets > 0) keep_morph_rows(in, source, readers, n, morph);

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
    uint32_t largest = 0; // one comparison for them all, in a loop the compiler makes vector code of
    for (const uint32_t corner : corners) largest = corner > largest ? corner : largest;
    const PRIMITIVE_KIND kind = mode_kind(primitive.mode);
    PRIMITIVE_READ read{true, element_list(std::move(corners), primitive.mode), kind, readers.influences.sets > 0};
    std::vector<uint32_t> &elements = read.elements;
    if (largest >= n) drop_elements_past(in, user, n, kind, elements);
    // Lines and points are drawn unlit: they keep the normals they were given, or none, and have no
    // surface for tangents.
    const bool triangles = kind == PRIMITIVE_KIND::TRIANGLES;
    const std::vector<uint32_t> origins =
        readers.has_normals || !triangles ? std::vector<uint32_t>() : make_normals(vertices, first, elements, morph);
    read_vertex_extras(in, primitive, compressed ? &decoded : nullptr, user, vertices, first,
                       triangles ? elements : std::vector<uint32_t>(), origins, extras);
    if (first > 0)
        for (uint32_t &index : elements) index += (uint32_t)first;
    return read;
}
