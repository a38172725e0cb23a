#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "import/collada/collada_local.h"
#include "import/mesh_normals.h"
#include "import/polygon_triangulation.h"
#include "model/model.h"

namespace {

enum ROLE {
    ROLE_POSITION,
    ROLE_NORMAL,
    ROLE_TEXCOORD,
    ROLE_COLOR, // schema conventions: kept beside the vertex (MESH::extras), no part of it
    ROLE_COUNT
};
const char *const ROLE_SEMANTICS[ROLE_COUNT] = {"POSITION", "NORMAL", "TEXCOORD", "COLOR"};
const size_t ROLE_NUMBERS[ROLE_COUNT] = {3, 3, 2, 3}; // numbers a vertex takes from the source

bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

enum {
    NO_KEYWORD = -1,
    TANGENT_KEYWORD = -2
};

// For sources no input names: the role a source's id names and the numbers per vertex it holds.
// Tangent and binormal ids name no role, although they may also hold "map1" or "normal".
int keyword_role(const std::string &id, size_t &stride) {
    for (const char *word : {"map1-tangents", "textangents", "map1-binormals", "texbinormals"})
        if (contains(id, word)) return TANGENT_KEYWORD;
    stride = 3;
    if (contains(id, "position") || contains(id, "POSITION")) return ROLE_POSITION;
    if (contains(id, "normal") || contains(id, "Normal") || contains(id, "NORMAL")) return ROLE_NORMAL;
    if (contains(id, "map1")) return ROLE_TEXCOORD;
    stride = 2;
    if (contains(id, "UV0")) return ROLE_TEXCOORD;
    return NO_KEYWORD;
}

struct INPUT {
    std::string semantic;
    ELEMENT source; // resolved
    int64_t offset = 0;
    int64_t set = 0;
};

// false when an offset is out of range
bool read_inputs(COLLADA_IMPORT &in, ELEMENT element, std::vector<INPUT> &inputs) {
    for (ELEMENT input : dom_children_named(element, "input")) {
        INPUT read;
        read.semantic = dom_attribute(input, "semantic");
        read.source = dom_resolve(in, input, "source");
        read_integer(dom_text_attribute(input, "offset"), read.offset);
        read_integer(dom_text_attribute(input, "set"), read.set);
        if (read.offset < 0 || read.offset > 255) {
            warn(in, "input offset %lld is out of range, its element skipped", (long long)read.offset);
            return false;
        }
        inputs.push_back(read);
    }
    return true;
}

// One triangles, polylist, polygons, tristrips, trifans, lines or linestrips element: its index
// tuples and its triangles or segments as corners.
struct PRIMITIVE {
    ELEMENT element;
    std::string name;
    PRIMITIVE_KIND kind = PRIMITIVE_KIND::TRIANGLES;
    std::vector<INPUT> inputs;
    size_t stride = 1;            // numbers per corner in p
    std::vector<int64_t> numbers; // every p number
    std::vector<size_t> corners;  // three per triangle, two per segment: the first number of each corner's tuple
    // Faces of polylist and polygons elements: where their numbers start and the corners of each
    // loop (the outer one, then holes), whose numbers follow one another.
    struct FACE {
        size_t first;
        std::vector<size_t> loops;
    };
    std::vector<FACE> faces;
};

bool is_line(std::string_view name) { return name == "lines" || name == "linestrips"; }

bool is_primitive(std::string_view name) {
    return name == "triangles" || name == "polylist" || name == "polygons" || name == "tristrips" ||
           name == "trifans" || is_line(name);
}

void add_triangle(PRIMITIVE &primitive, size_t a, size_t b, size_t c) {
    primitive.corners.push_back(a);
    primitive.corners.push_back(b);
    primitive.corners.push_back(c);
}

// Polygons and fans of n corners, whose first tuple starts at number first.
void add_fan(PRIMITIVE &primitive, size_t first, size_t n) {
    const size_t s = primitive.stride;
    for (size_t i = 1; i + 1 < n; i++) add_triangle(primitive, first, first + i * s, first + (i + 1) * s);
}

// A line strip of n corners: a segment between each corner and the next.
void add_line_strip(PRIMITIVE &primitive, size_t first, size_t n) {
    const size_t s = primitive.stride;
    for (size_t i = 0; i + 1 < n; i++) {
        primitive.corners.push_back(first + i * s);
        primitive.corners.push_back(first + (i + 1) * s);
    }
}

// Every second triangle of a strip turns the other way; its first two corners swap to keep the winding.
void add_strip(PRIMITIVE &primitive, size_t first, size_t n) {
    const size_t s = primitive.stride;
    for (size_t i = 0; i + 2 < n; i++) {
        const size_t a = first + i * s, b = first + (i + 1) * s, c = first + (i + 2) * s;
        if (i % 2 == 0)
            add_triangle(primitive, a, b, c);
        else
            add_triangle(primitive, b, a, c);
    }
}

// The corners a p or h element lists, appended to the primitive's numbers; -1 for an incomplete corner.
int64_t append_corners(COLLADA_IMPORT &in, PRIMITIVE &primitive, ELEMENT p, const char *geometry_id) {
    const std::vector<int64_t> numbers = read_integers(dom_text(p));
    if (numbers.size() % primitive.stride != 0) {
        warn(in, "geometry \"%s\": a %s %s holds an incomplete corner, skipped", geometry_id, primitive.name.c_str(),
             p.name());
        return -1;
    }
    primitive.numbers.insert(primitive.numbers.end(), numbers.begin(), numbers.end());
    return (int64_t)(numbers.size() / primitive.stride);
}

// One list of corners per p child (polygons with holes: the outer p of each ph; under the schema's
// conventions its h holes follow it, for the face to be cut once its positions are known).
void read_corner_lists(COLLADA_IMPORT &in, PRIMITIVE &primitive, const char *geometry_id) {
    for (ELEMENT child : dom_children(primitive.element)) {
        const std::string_view name = dom_name(child);
        ELEMENT p = name == "ph" ? dom_child(child, "p") : name == "p" ? child : ELEMENT();
        if (!p) continue;
        const size_t first = primitive.numbers.size();
        const int64_t n = append_corners(in, primitive, p, geometry_id);
        if (n < 0) continue;
        if (primitive.name == "tristrips") {
            add_strip(primitive, first, (size_t)n);
            continue;
        }
        if (primitive.name == "linestrips") {
            add_line_strip(primitive, first, (size_t)n);
            continue;
        }
        add_fan(primitive, first, (size_t)n);
        if (primitive.name != "polygons") continue;
        PRIMITIVE::FACE &face = primitive.faces.emplace_back(PRIMITIVE::FACE{first, {(size_t)n}});
        if (name == "ph" && in.rules->faces_cut)
            for (ELEMENT hole : dom_children_named(child, "h")) {
                const int64_t corners = append_corners(in, primitive, hole, geometry_id);
                if (corners > 0) face.loops.push_back((size_t)corners);
            }
    }
}

// false: the element cannot be read at all
bool read_primitive(COLLADA_IMPORT &in, PRIMITIVE &primitive, const char *geometry_id) {
    if (!read_inputs(in, primitive.element, primitive.inputs)) return false;
    for (const INPUT &input : primitive.inputs) primitive.stride = std::max(primitive.stride, (size_t)input.offset + 1);
    const size_t stride = primitive.stride;
    const char *name = primitive.name.c_str();
    int64_t count = 0;
    read_integer(dom_text_attribute(primitive.element, "count"), count);
    if (count < 0) {
        warn(in, "geometry \"%s\": %s count %lld is negative, skipped", geometry_id, name, (long long)count);
        return false;
    }
    if (is_line(primitive.name)) primitive.kind = PRIMITIVE_KIND::LINES;
    if (primitive.name != "triangles" && primitive.name != "polylist" && primitive.name != "lines") {
        read_corner_lists(in, primitive, geometry_id);
        return true;
    }
    primitive.numbers = read_integers(dom_text(dom_child(primitive.element, "p")));
    const size_t available = primitive.numbers.size() / stride; // corners p can give
    if (primitive.name != "polylist") {
        const size_t corners = primitive_corners(primitive.kind);
        if ((uint64_t)count > available / corners) {
            warn(in, "geometry \"%s\": %s count %lld needs more indices than its p holds; its %zu whole %s are read",
                 geometry_id, name, (long long)count, available / corners, name);
            count = (int64_t)(available / corners);
        }
        primitive.corners.resize((size_t)count * corners);
        for (size_t corner = 0; corner < primitive.corners.size(); corner++)
            primitive.corners[corner] = corner * stride;
        return true;
    }
    const std::vector<int64_t> vcount = read_integers(dom_text(dom_child(primitive.element, "vcount")));
    if ((uint64_t)count > vcount.size()) {
        warn(in, "geometry \"%s\": polylist count %lld exceeds its vcount; its %zu polygons are read", geometry_id,
             (long long)count, vcount.size());
        count = (int64_t)vcount.size();
    }
    size_t used = 0;
    for (size_t polygon = 0; polygon < (size_t)count; polygon++) {
        const int64_t n = vcount[polygon];
        if (n < 0 || (uint64_t)n > available - used) {
            warn(in, "geometry \"%s\": polylist vcount needs more indices than its p holds; %zu polygons are read",
                 geometry_id, polygon);
            break;
        }
        add_fan(primitive, used * stride, (size_t)n);
        primitive.faces.push_back({used * stride, {(size_t)n}});
        used += (size_t)n;
    }
    return true;
}

// The tuple entry that indexes a role's source in a primitive: the input naming the source (or the
// vertices element that names it), else the input of the role's semantic, else the position's.
int64_t role_offset(const PRIMITIVE &primitive, ROLE role, ELEMENT source, const std::vector<INPUT> &vertex_inputs) {
    const INPUT *vertex = nullptr;
    for (const INPUT &input : primitive.inputs)
        if (input.semantic == "VERTEX") vertex = &input;
    for (const INPUT &input : primitive.inputs)
        if (input.source == source && input.semantic != "VERTEX") return input.offset;
    if (vertex)
        for (const INPUT &input : vertex_inputs)
            if (input.source == source) return vertex->offset;
    if (role == ROLE_POSITION) return vertex ? vertex->offset : 0;
    for (const INPUT &input : primitive.inputs)
        if (input.semantic == ROLE_SEMANTICS[role]) return input.offset;
    if (vertex)
        for (const INPUT &input : vertex_inputs)
            if (input.semantic == ROLE_SEMANTICS[role]) return vertex->offset;
    return -1;
}

// Schema conventions: polylist and polygons faces that are not convex, or have holes, cut by
// ear clipping in their plane (convex faces keep their fan).
void cut_faces(PRIMITIVE &primitive, const SOURCE_VALUES &positions, const std::vector<INPUT> &vertex_inputs) {
    if (primitive.faces.empty()) return;
    const size_t offset = (size_t)role_offset(primitive, ROLE_POSITION, positions.source, vertex_inputs);
    const size_t stride = primitive.stride;
    std::vector<size_t> corners;
    std::vector<float> points;
    for (const PRIMITIVE::FACE &face : primitive.faces) {
        size_t total = 0;
        for (size_t n : face.loops) total += n;
        points.assign(3 * total, NAN); // a position out of range leaves the fan
        for (size_t k = 0; k < total; k++) {
            const int64_t index = primitive.numbers[face.first + k * stride + offset];
            if (index >= 0 && (uint64_t)index < positions.count)
                memcpy(&points[3 * k], positions.element((size_t)index), 3 * sizeof(float));
        }
        for (uint32_t corner : triangulate_polygon(points, face.loops)) corners.push_back(face.first + corner * stride);
    }
    primitive.corners.swap(corners);
}

// The source of each role: named by an input (the vertices element's first, then the primitives';
// of several texture coordinate sets the one bound, else the lowest), else by the keywords of the
// mesh's source ids. bound_set: the set a material's binding names, -1 for none.
void find_sources(COLLADA_IMPORT &in, ELEMENT mesh, const std::vector<INPUT> &vertex_inputs,
                  const std::vector<PRIMITIVE> &primitives, SOURCE_VALUES *sources, int64_t bound_set = -1) {
    std::vector<INPUT> inputs = vertex_inputs;
    for (const PRIMITIVE &primitive : primitives)
        inputs.insert(inputs.end(), primitive.inputs.begin(), primitive.inputs.end());
    ELEMENT named[ROLE_COUNT];
    int64_t texcoord_set = 0;
    for (const INPUT &input : inputs) {
        if (!input.source) continue;
        for (int role = 0; role < ROLE_COUNT; role++) {
            if (input.semantic != ROLE_SEMANTICS[role]) continue;
            if (role == ROLE_COLOR && !in.rules->common_profile_materials) continue;
            const bool better_set =
                bound_set < 0 ? input.set < texcoord_set
                              : texcoord_set != bound_set && (input.set == bound_set || input.set < texcoord_set);
            if (!named[role] || (role == ROLE_TEXCOORD && better_set)) {
                named[role] = input.source;
                if (role == ROLE_TEXCOORD) texcoord_set = input.set;
            }
        }
    }
    size_t keyword_stride[ROLE_COUNT] = {3, 3, 2, 3};
    const bool by_input[ROLE_COUNT] = {(bool)named[0], (bool)named[1], (bool)named[2], (bool)named[3]};
    for (ELEMENT child : dom_children_named(mesh, "source")) { // the last of a role wins
        size_t stride = 0;
        const int role = keyword_role(dom_id(child), stride);
        if (role < 0 || by_input[role]) continue;
        named[role] = child;
        keyword_stride[role] = stride;
    }
    for (int role = 0; role < ROLE_COUNT; role++)
        if (named[role])
            sources[role] = read_source(in, named[role], keyword_stride[role], ROLE_NUMBERS[role], ROLE_SEMANTICS[role],
                                        SHORT_PARAMS::ZERO_FILLED);
}

// Fills one vertex from the sources; parts a source does not hold stay 0.
void fill_vertex(VERTEX &vertex, const SOURCE_VALUES *sources, const int64_t *index) {
    const SOURCE_VALUES &positions = sources[ROLE_POSITION];
    if (index[ROLE_POSITION] >= 0 && (size_t)index[ROLE_POSITION] < positions.count) {
        memcpy(vertex.position, positions.element((size_t)index[ROLE_POSITION]), 3 * sizeof(float));
        vertex.position[3] = 1;
    }
    const SOURCE_VALUES &normals = sources[ROLE_NORMAL];
    if (index[ROLE_NORMAL] >= 0 && (size_t)index[ROLE_NORMAL] < normals.count)
        memcpy(vertex.normal, normals.element((size_t)index[ROLE_NORMAL]), 3 * sizeof(float));
    const SOURCE_VALUES &texcoords = sources[ROLE_TEXCOORD];
    if (index[ROLE_TEXCOORD] >= 0 && (size_t)index[ROLE_TEXCOORD] < texcoords.count) {
        const float *uv = texcoords.element((size_t)index[ROLE_TEXCOORD]);
        vertex.uv0[0] = vertex.uv1[0] = uv[0];
        vertex.uv0[1] = vertex.uv1[1] = 1 - uv[1];
    }
}

// The vertex's colour, appended to colors when the mesh has a colour source: RGB, or RGBA where
// the source's elements hold four numbers; alpha 1 otherwise, white where the index is none.
void append_color(std::vector<float> &colors, const SOURCE_VALUES *sources, const int64_t *index) {
    const SOURCE_VALUES &source = sources[ROLE_COLOR];
    if (!source.source) return;
    float rgba[4] = {1, 1, 1, 1};
    if (index[ROLE_COLOR] >= 0 && (size_t)index[ROLE_COLOR] < source.count) {
        // The source holds the needed three numbers of every element, the fourth only within its array.
        const size_t first = source.offset + (size_t)index[ROLE_COLOR] * source.stride;
        std::copy_n(&source.values[first], source.stride >= 4 && first + 4 <= source.values.size() ? 4 : 3, rgba);
    }
    colors.insert(colors.end(), rgba, rgba + 4);
}

struct TUPLE_HASH {
    size_t operator()(const std::array<int64_t, ROLE_COUNT> &t) const {
        return std::hash<uint64_t>()((uint64_t)t[0] * 1000003u ^ (uint64_t)t[1] * 9176u ^ (uint64_t)t[2] ^
                                     (uint64_t)t[3] * 40503u);
    }
};

// The whole geometry before it is cut to 16-bit indices.

// Every corner indexes the position, normal and texture arrays alike: the vertices are the positions.
void build_shared_vertices(COLLADA_IMPORT &in, MESH_DATA &data, const SOURCE_VALUES *sources,
                           std::vector<PRIMITIVE> &primitives, const char *geometry_id) {
    const size_t count = sources[ROLE_POSITION].count;
    data.vertices.resize(count);
    data.positions.resize(count);
    for (size_t i = 0; i < count; i++) {
        const int64_t index[ROLE_COUNT] = {(int64_t)i, (int64_t)i, (int64_t)i, (int64_t)i};
        fill_vertex(data.vertices[i], sources, index);
        append_color(data.colors, sources, index);
        data.positions[i] = (uint32_t)i;
    }
    if (sources[ROLE_COLOR].source && sources[ROLE_COLOR].count < count)
        warn(in, "geometry \"%s\": COLOR source holds %zu colours for %zu vertices, the rest drawn white", geometry_id,
             sources[ROLE_COLOR].count, count);
    std::vector<PRIMITIVE> kept;
    for (PRIMITIVE &primitive : primitives) {
        std::vector<uint32_t> list(primitive.corners.size());
        bool whole = true;
        for (size_t i = 0; i < list.size() && whole; i++) {
            const int64_t index = primitive.numbers[primitive.corners[i]];
            whole = index >= 0 && (uint64_t)index < count;
            if (!whole)
                warn(in, "geometry \"%s\": %s uses vertex %lld of %zu, skipped", geometry_id, primitive.name.c_str(),
                     (long long)index, count);
            else
                list[i] = (uint32_t)index;
        }
        if (!whole) continue;
        data.indices.push_back(std::move(list));
        data.kinds.push_back(primitive.kind);
        kept.push_back(std::move(primitive));
    }
    primitives = std::move(kept);
}

// Tuple entries that index no p number.
constexpr int64_t SAME_AS_POSITION = -1, NO_SOURCE = -2, GENERATED = -3;

// Normals for a mesh whose document gives none, into normals: indexed like the positions when each
// position has one (nothing returned), else by corner (the corners' normal numbers, in order, of
// the triangle primitives alone).
std::vector<uint32_t> generated_corner_normals(SOURCE_VALUES &normals, const SOURCE_VALUES &positions,
                                               const std::vector<PRIMITIVE> &primitives,
                                               const std::vector<INPUT> &vertex_inputs) {
    std::vector<float> xyz(3 * positions.count);
    for (size_t i = 0; i < positions.count; i++) memcpy(&xyz[3 * i], positions.element(i), 3 * sizeof(float));
    std::vector<uint32_t> corners;
    for (const PRIMITIVE &primitive : primitives) {
        if (primitive.kind != PRIMITIVE_KIND::TRIANGLES) continue; // a line has no face to shade
        const int64_t offset = role_offset(primitive, ROLE_POSITION, positions.source, vertex_inputs);
        for (size_t corner : primitive.corners) {
            const int64_t index = primitive.numbers[corner + (size_t)offset];
            corners.push_back(index >= 0 && (uint64_t)index < positions.count ? (uint32_t)index : UINT32_MAX);
        }
    }
    GENERATED_NORMALS made = generate_normals(xyz.data(), positions.count, corners.data(), corners.size());
    normals.offset = 0;
    normals.stride = 3;
    // A smooth mesh has one normal per position: it keeps one vertex per position.
    std::vector<uint32_t> position_normal(positions.count, UINT32_MAX);
    bool smooth = true;
    for (size_t c = 0; c < corners.size() && smooth; c++) {
        if (corners[c] == UINT32_MAX) continue;
        uint32_t &normal = position_normal[corners[c]];
        smooth = normal == UINT32_MAX || normal == made.corner_normals[c];
        normal = made.corner_normals[c];
    }
    if (smooth) {
        normals.values.assign(3 * positions.count, 0.0f);
        for (size_t i = 0; i < positions.count; i++)
            if (position_normal[i] != UINT32_MAX)
                std::copy_n(&made.normals[3 * position_normal[i]], 3, &normals.values[3 * i]);
        normals.count = positions.count;
        return {};
    }
    normals.values = std::move(made.normals);
    normals.count = normals.values.size() / 3;
    return std::move(made.corner_normals);
}

// Corners index each array through their own tuple entry: one vertex per distinct tuple, in the
// order the tuples first appear. Generated normals are indexed by corner.
void build_split_vertices(COLLADA_IMPORT &in, MESH_DATA &data, const SOURCE_VALUES *sources,
                          std::vector<PRIMITIVE> &primitives, const std::vector<INPUT> &vertex_inputs,
                          const char *geometry_id, const std::vector<uint32_t> &corner_normals) {
    std::unordered_map<std::array<int64_t, ROLE_COUNT>, uint32_t, TUPLE_HASH> made;
    std::vector<PRIMITIVE> kept;
    size_t first_corner = 0; // of the primitive, counted over the triangle primitives
    for (PRIMITIVE &primitive : primitives) {
        const bool triangles = primitive.kind == PRIMITIVE_KIND::TRIANGLES;
        const size_t corners_before = first_corner;
        if (triangles) first_corner += primitive.corners.size();
        int64_t offsets[ROLE_COUNT];
        for (int role = 0; role < ROLE_COUNT; role++)
            offsets[role] = sources[role].source
                                ? role_offset(primitive, (ROLE)role, sources[role].source, vertex_inputs)
                                : NO_SOURCE;
        if (!corner_normals.empty()) offsets[ROLE_NORMAL] = triangles ? GENERATED : NO_SOURCE;
        if (offsets[ROLE_COLOR] == SAME_AS_POSITION) offsets[ROLE_COLOR] = NO_SOURCE; // a primitive without colours
        // A colour is decoration: a corner without one is white, and its face is kept.
        bool whole = true, white = false;
        for (size_t corner : primitive.corners) {
            for (int role = 0; role < ROLE_COUNT && whole; role++) {
                if (offsets[role] < 0) continue;
                const int64_t index = primitive.numbers[corner + offsets[role]];
                if (index >= 0 && (uint64_t)index < sources[role].count) continue;
                if (role == ROLE_COLOR) {
                    if (!white)
                        warn(in, "geometry \"%s\": %s uses COLOR %lld of %zu, drawn white", geometry_id,
                             primitive.name.c_str(), (long long)index, sources[role].count);
                    white = true;
                    continue;
                }
                whole = false;
                warn(in, "geometry \"%s\": %s uses %s %lld of %zu, skipped", geometry_id, primitive.name.c_str(),
                     ROLE_SEMANTICS[role], (long long)index, sources[role].count);
            }
            if (!whole) break;
        }
        if (!whole) continue;
        data.kinds.push_back(primitive.kind);
        std::vector<uint32_t> &list = data.indices.emplace_back();
        list.reserve(primitive.corners.size());
        for (size_t c = 0; c < primitive.corners.size(); c++) {
            const size_t corner = primitive.corners[c];
            std::array<int64_t, ROLE_COUNT> tuple{};
            for (int role = 0; role < ROLE_COUNT; role++) {
                const int64_t offset = offsets[role];
                tuple[role] = offset == NO_SOURCE          ? -1
                              : offset == SAME_AS_POSITION ? tuple[ROLE_POSITION]
                              : offset == GENERATED        ? corner_normals[corners_before + c]
                                                           : primitive.numbers[corner + offset];
            }
            auto found = made.find(tuple);
            if (found == made.end()) {
                found = made.emplace(tuple, (uint32_t)data.vertices.size()).first;
                fill_vertex(data.vertices.emplace_back(VERTEX{}), sources, tuple.data());
                append_color(data.colors, sources, tuple.data());
                data.positions.push_back((uint32_t)tuple[ROLE_POSITION]);
            }
            list.push_back(found->second);
        }
        kept.push_back(std::move(primitive));
    }
    primitives = std::move(kept);
}

// Faces and segments at a position that is not a finite number can be neither drawn nor boxed:
// they are left out with a warning, and so are the vertices nothing uses any more.
void drop_unplaceable_faces(COLLADA_IMPORT &in, MESH_DATA &data, const char *geometry_id) {
    const auto placeable = [&](uint32_t v) {
        const float *p = data.vertices[v].position;
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    };
    size_t dropped = 0;
    for (size_t l = 0; l < data.indices.size(); l++) {
        std::vector<uint32_t> &list = data.indices[l];
        const size_t n = primitive_corners(data.kinds[l]);
        size_t kept = 0;
        for (size_t t = 0; t + n <= list.size(); t += n) {
            if (!std::all_of(&list[t], &list[t] + n, placeable)) {
                dropped++;
                continue;
            }
            std::copy_n(&list[t], n, &list[kept]);
            kept += n;
        }
        list.resize(kept);
    }
    if (!dropped) return;
    warn(in, "geometry \"%s\": %zu faces at positions that are not finite numbers, skipped", geometry_id, dropped);
    std::vector<uint32_t> renumbered(data.vertices.size(), UINT32_MAX);
    MESH_DATA kept;
    for (std::vector<uint32_t> &list : data.indices) {
        for (uint32_t &v : list) {
            if (renumbered[v] == UINT32_MAX) {
                renumbered[v] = (uint32_t)kept.vertices.size();
                kept.vertices.push_back(data.vertices[v]);
                kept.positions.push_back(data.positions[v]);
                if (!data.colors.empty())
                    kept.colors.insert(kept.colors.end(), &data.colors[4 * v], &data.colors[4 * v + 4]);
            }
            v = renumbered[v];
        }
    }
    data.vertices.swap(kept.vertices);
    data.positions.swap(kept.positions);
    data.colors.swap(kept.colors);
}

} // namespace

// Any primitive element of the mesh with a count: exporters write empty ones (count 0) beside the
// real ones.
bool geometry_importable(COLLADA_IMPORT &in, ELEMENT instance_geometry) {
    ELEMENT mesh = dom_child(dom_resolve(in, instance_geometry, "url"), "mesh");
    int64_t count = 0;
    for (ELEMENT primitive : dom_children(mesh))
        if (is_primitive(dom_name(primitive)) && read_integer(dom_text_attribute(primitive, "count"), count) &&
            count != 0)
            return true;
    return false;
}

void import_geometry_instance(COLLADA_IMPORT &in, MODEL3D *model, ELEMENT node) {
    ELEMENT instance = dom_child(node, "instance_geometry");
    if (!instance) return;
    model->mesh = new MESH;
    model->mesh->skinned = false;
    ELEMENT geometry = dom_resolve(in, instance, "url");
    if (!geometry) return;
    fill_static_mesh(in, model, read_mesh(in, geometry, instance), instance);
}

std::vector<float> geometry_positions(COLLADA_IMPORT &in, ELEMENT geometry) {
    ELEMENT mesh = dom_child(geometry, "mesh");
    std::vector<INPUT> vertex_inputs;
    read_inputs(in, dom_child(mesh, "vertices"), vertex_inputs);
    SOURCE_VALUES sources[ROLE_COUNT];
    find_sources(in, mesh, vertex_inputs, {}, sources);
    const SOURCE_VALUES &positions = sources[ROLE_POSITION];
    std::vector<float> xyz(3 * positions.count);
    for (size_t i = 0; i < positions.count; i++) memcpy(&xyz[3 * i], positions.element(i), 3 * sizeof(float));
    return xyz;
}

void fill_static_mesh(COLLADA_IMPORT &in, MODEL3D *model, const GEOMETRY_READ &read, ELEMENT instance) {
    if (!model->mesh) model->mesh = new MESH;
    model->mesh->skinned = false;
    if (read.parts.size() <= 1) {
        fill_mesh(in, model->mesh, read, 0, instance);
        return;
    }
    // Too many vertices for 16-bit indices: the parts become child models of the node's model.
    delete model->mesh;
    model->mesh = nullptr;
    for (size_t i = 0; i < read.parts.size(); i++) {
        MODEL3D *part = model_add_child(model);
        part->mesh = new MESH;
        part->mesh->skinned = false;
        fill_mesh(in, part->mesh, read, i, instance);
    }
}

GEOMETRY_READ read_mesh(COLLADA_IMPORT &in, ELEMENT geometry, ELEMENT instance) {
    GEOMETRY_READ read;
    ELEMENT collada_mesh = dom_child(geometry, "mesh");
    if (!collada_mesh) return read;
    const std::string id = dom_id(geometry);

    std::vector<INPUT> vertex_inputs;
    if (!read_inputs(in, dom_child(collada_mesh, "vertices"), vertex_inputs)) return read;
    std::vector<PRIMITIVE> primitives;
    for (ELEMENT child : dom_children(collada_mesh)) {
        const std::string_view name = dom_name(child);
        if (!is_primitive(name)) continue;
        PRIMITIVE primitive;
        primitive.element = child;
        primitive.name = std::string(name);
        if (read_primitive(in, primitive, id.c_str())) primitives.push_back(std::move(primitive));
    }
    // Schema conventions: the texture coordinates the first primitive's material binds, if any.
    int64_t bound_set = -1;
    for (size_t i = 0; in.rules->common_profile_materials && i < primitives.size() && bound_set < 0; i++)
        bound_set = bound_texcoord_set(in, instance, dom_attribute(primitives[i].element, "material"));
    SOURCE_VALUES sources[ROLE_COUNT];
    find_sources(in, collada_mesh, vertex_inputs, primitives, sources, bound_set);
    read.has_positions = (bool)sources[ROLE_POSITION].source;
    if (!read.has_positions) {
        for (const PRIMITIVE &primitive : primitives) {
            if (primitive.corners.empty()) continue;
            warn(in, "geometry \"%s\" has no position source, skipped", id.c_str());
            return GEOMETRY_READ{};
        }
    }

    if (in.rules->faces_cut && read.has_positions)
        for (PRIMITIVE &primitive : primitives) cut_faces(primitive, sources[ROLE_POSITION], vertex_inputs);
    // Generated normals make a vertex of each position and normal used together.
    std::vector<uint32_t> corner_normals;
    if (!sources[ROLE_NORMAL].source && read.has_positions) {
        corner_normals =
            generated_corner_normals(sources[ROLE_NORMAL], sources[ROLE_POSITION], primitives, vertex_inputs);
        sources[ROLE_NORMAL].source = sources[ROLE_POSITION].source; // indexed like the positions
    }
    bool split = !corner_normals.empty();
    for (const PRIMITIVE &primitive : primitives) split |= primitive.stride > 1;
    MESH_DATA data;
    if (split)
        build_split_vertices(in, data, sources, primitives, vertex_inputs, id.c_str(), corner_normals);
    else
        build_shared_vertices(in, data, sources, primitives, id.c_str());
    for (const PRIMITIVE &primitive : primitives) {
        read.primitives.push_back(primitive.element);
        read.kinds.push_back(primitive.kind);
    }
    if (in.rules->non_finite_numbers) drop_unplaceable_faces(in, data, id.c_str());

    if (data.vertices.size() > MAX_MESH_VERTICES) {
        warn(in, "geometry \"%s\" has %zu vertices, more than 16-bit indices address: split into meshes of at most %u",
             id.c_str(), data.vertices.size(), MAX_MESH_VERTICES);
        read.parts = cut_into_parts(data);
        return read;
    }
    MESH_PART &part = read.parts.emplace_back();
    part.vertices = std::move(data.vertices);
    part.positions = std::move(data.positions);
    part.colors = std::move(data.colors);
    for (const std::vector<uint32_t> &list : data.indices) part.indices.emplace_back(list.begin(), list.end());
    return read;
}

void fill_mesh(COLLADA_IMPORT &in, MESH *mesh, const GEOMETRY_READ &read, size_t part_number, ELEMENT instance) {
    static const MESH_PART NO_PART;
    const MESH_PART &part = part_number < read.parts.size() ? read.parts[part_number] : NO_PART;
    if (part_number < read.morphs.size() && read.has_positions) {
        mesh->morph = new MORPH(read.morphs[part_number]);
        in.morph_meshes.push_back({mesh, read.morph_weights});
    }
    if (read.has_positions) {
        buffer_fill_cpu(&mesh->drawable_vertices, (uint32_t)part.vertices.size(),
                        mesh->skinned || mesh->morph ? BUFFER_USAGE_DYNAMIC : BUFFER_USAGE_STATIC);
        if (!part.vertices.empty())
            memcpy(mesh->drawable_vertices.data, part.vertices.data(), part.vertices.size() * sizeof(VERTEX));
    }
    for (size_t i = 0; i < read.primitives.size(); i++) {
        SUBMESH *submesh = mesh_add_submesh(mesh);
        submesh->kind = read.kinds[i];
        if (i < part.indices.size() && !part.indices[i].empty()) {
            const std::vector<uint16_t> &indices = part.indices[i];
            buffer_fill_cpu(&submesh->indices, (uint32_t)indices.size(), BUFFER_USAGE_STATIC);
            memcpy(submesh->indices.data, indices.data(), indices.size() * sizeof(uint16_t));
        }
        bind_triangles_material(in, read.primitives[i], submesh, instance);
        if (!part.colors.empty()) make_physically_based(in, submesh->material);
    }
    if (in.rules->common_profile_materials) fill_vertex_extras(mesh, part, read.kinds);
}
