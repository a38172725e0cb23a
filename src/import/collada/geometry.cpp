#include <array>
#include <cstring>
#include <unordered_map>

#include "import/collada/collada_local.h"
#include "model/model.h"

namespace {

enum ROLE { ROLE_POSITION, ROLE_NORMAL, ROLE_TEXCOORD, ROLE_COUNT };
const char *const ROLE_SEMANTICS[ROLE_COUNT] = {"POSITION", "NORMAL", "TEXCOORD"};
const size_t ROLE_STRIDES[ROLE_COUNT] = {3, 3, 2}; // numbers a vertex takes at least

struct SOURCE_DATA {
    ELEMENT source;
    std::vector<float> values;
    size_t stride = 0; // numbers per element
    size_t count() const { return stride ? values.size() / stride : 0; }
};

bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

enum { NO_KEYWORD = -1, TANGENT_KEYWORD = -2 };

// The role a source's id names and the numbers per vertex it holds. Tangent and binormal ids
// name no role, although they may also hold "map1" or "normal".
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

bool holds_keyword(const std::string &id) {
    size_t stride = 0;
    return keyword_role(id, stride) != NO_KEYWORD;
}

// Positions set the vertex count from their array's count attribute; normals and texture
// coordinates are read for as many vertices as their text holds.
SOURCE_DATA read_source_data(ELEMENT source, ROLE role, size_t stride) {
    SOURCE_DATA data;
    data.source = source;
    data.stride = stride;
    ELEMENT float_array = dom_child(source, "float_array");
    if (role == ROLE_POSITION) {
        data.values = read_counted_floats(float_array, "position");
        data.values.resize(data.values.size() / 3 * 3);
    } else {
        data.values = read_floats(dom_text(float_array));
    }
    return data;
}

// The numbers per element of a source found by its input's semantic: its accessor's stride.
size_t accessor_stride(ELEMENT source, ROLE role) {
    int64_t stride = 0;
    read_integer(dom_attribute(dom_descendant(source, "accessor"), "stride"), stride);
    return stride >= (int64_t)ROLE_STRIDES[role] && stride <= 64 ? (size_t)stride : ROLE_STRIDES[role];
}

struct INPUT {
    std::string semantic;
    ELEMENT source; // resolved
    int64_t offset = 0;
};

std::vector<INPUT> read_inputs(ELEMENT element) {
    std::vector<INPUT> inputs;
    for (ELEMENT input : dom_children_named(element, "input")) {
        INPUT in;
        in.semantic = dom_attribute(input, "semantic");
        in.source = dom_resolve(input, "source");
        read_integer(dom_attribute(input, "offset"), in.offset);
        if (in.offset < 0 || in.offset > 255) refuse("input offset %lld is out of range", (long long)in.offset);
        inputs.push_back(in);
    }
    return inputs;
}

// One triangles, polylist or polygons element: its index tuples and its triangles as corners.
struct PRIMITIVE {
    ELEMENT element;
    std::vector<INPUT> inputs;
    size_t stride = 1;                 // numbers per corner in p
    std::vector<int64_t> numbers;      // every p number
    std::vector<size_t> corners;       // three per triangle: the first number of each corner's tuple
};

bool is_primitive(const std::string &name) {
    return name == "triangles" || name == "polylist" || name == "polygons";
}

// Fans a polygon of n corners, whose first tuple starts at number first, into triangles.
void add_fan(PRIMITIVE &primitive, size_t first, size_t n) {
    for (size_t i = 1; i + 1 < n; i++) {
        primitive.corners.push_back(first);
        primitive.corners.push_back(first + i * primitive.stride);
        primitive.corners.push_back(first + (i + 1) * primitive.stride);
    }
}

PRIMITIVE read_primitive(ELEMENT element, const std::string &name) {
    PRIMITIVE primitive;
    primitive.element = element;
    primitive.inputs = read_inputs(element);
    for (const INPUT &input : primitive.inputs)
        primitive.stride = std::max(primitive.stride, (size_t)input.offset + 1);
    const size_t stride = primitive.stride;
    int64_t count = 0;
    read_integer(dom_attribute(element, "count"), count);
    if (count < 0) refuse("%s count %lld is negative", name.c_str(), (long long)count);

    if (name == "polygons") {
        for (ELEMENT child : dom_children(element)) {
            ELEMENT p = dom_name(child) == "ph" ? dom_child(child, "p") : dom_name(child) == "p" ? child : ELEMENT();
            if (!p) continue;
            const std::vector<int64_t> numbers = read_integers(dom_text(p));
            if (numbers.size() % stride != 0) refuse("a polygons p holds an incomplete corner");
            const size_t first = primitive.numbers.size();
            primitive.numbers.insert(primitive.numbers.end(), numbers.begin(), numbers.end());
            add_fan(primitive, first, numbers.size() / stride);
        }
        return primitive;
    }
    primitive.numbers = read_integers(dom_text(dom_child(element, "p")));
    const size_t available = primitive.numbers.size() / stride; // corners p can give
    if (name == "triangles") {
        if ((uint64_t)count > available / 3)
            refuse("triangles count %lld needs more indices than its p holds", (long long)count);
        primitive.corners.resize((size_t)count * 3);
        for (size_t corner = 0; corner < primitive.corners.size(); corner++) primitive.corners[corner] = corner * stride;
        return primitive;
    }
    const std::vector<int64_t> vcount = read_integers(dom_text(dom_child(element, "vcount")));
    if ((uint64_t)count > vcount.size()) refuse("polylist count %lld exceeds its vcount", (long long)count);
    size_t used = 0;
    for (size_t polygon = 0; polygon < (size_t)count; polygon++) {
        const int64_t n = vcount[polygon];
        if (n < 0 || (uint64_t)n > available - used) refuse("polylist vcount needs more indices than its p holds");
        add_fan(primitive, used * stride, (size_t)n);
        used += (size_t)n;
    }
    return primitive;
}

// The tuple entry that indexes a role's source in a primitive: the input naming the source (or the
// vertices element that names it), else the input of the role's semantic, else the position's.
int64_t role_offset(const PRIMITIVE &primitive, ROLE role, ELEMENT source) {
    const INPUT *vertex = nullptr;
    for (const INPUT &input : primitive.inputs)
        if (input.semantic == "VERTEX") vertex = &input;
    const std::vector<INPUT> vertex_inputs = vertex ? read_inputs(vertex->source) : std::vector<INPUT>();
    for (const INPUT &input : primitive.inputs)
        if (input.source == source && input.semantic != "VERTEX") return input.offset;
    for (const INPUT &input : vertex_inputs)
        if (input.source == source) return vertex->offset;
    if (role == ROLE_POSITION) return vertex ? vertex->offset : 0;
    for (const INPUT &input : primitive.inputs)
        if (input.semantic == ROLE_SEMANTICS[role]) return input.offset;
    for (const INPUT &input : vertex_inputs)
        if (input.semantic == ROLE_SEMANTICS[role]) return vertex->offset;
    return -1;
}

// Sources by input semantic, for roles whose source no id keyword named: the vertices element's
// inputs first, then those of the primitives.
void find_sources_by_semantic(ELEMENT mesh, const std::vector<PRIMITIVE> &primitives, SOURCE_DATA *sources) {
    std::vector<INPUT> inputs = read_inputs(dom_child(mesh, "vertices"));
    for (const PRIMITIVE &primitive : primitives)
        inputs.insert(inputs.end(), primitive.inputs.begin(), primitive.inputs.end());
    for (int role = 0; role < ROLE_COUNT; role++) {
        if (sources[role].source) continue;
        for (const INPUT &input : inputs) {
            if (input.semantic != ROLE_SEMANTICS[role] || !input.source) continue;
            if (holds_keyword(dom_id(input.source))) continue;
            sources[role] = read_source_data(input.source, (ROLE)role, accessor_stride(input.source, (ROLE)role));
            break;
        }
    }
}

// Fills one vertex from the sources; elements a source does not hold stay 0.
void fill_vertex(VERTEX &vertex, const SOURCE_DATA *sources, const int64_t *index) {
    const SOURCE_DATA &positions = sources[ROLE_POSITION];
    if (index[ROLE_POSITION] >= 0 && (size_t)index[ROLE_POSITION] < positions.count()) {
        memcpy(vertex.position, &positions.values[index[ROLE_POSITION] * positions.stride], 3 * sizeof(float));
        vertex.position[3] = 1;
    }
    const SOURCE_DATA &normals = sources[ROLE_NORMAL];
    if (index[ROLE_NORMAL] >= 0 && (size_t)index[ROLE_NORMAL] < normals.count())
        memcpy(vertex.normal, &normals.values[index[ROLE_NORMAL] * normals.stride], 3 * sizeof(float));
    const SOURCE_DATA &texcoords = sources[ROLE_TEXCOORD];
    if (index[ROLE_TEXCOORD] >= 0 && (size_t)index[ROLE_TEXCOORD] < texcoords.count()) {
        const float *uv = &texcoords.values[index[ROLE_TEXCOORD] * texcoords.stride];
        vertex.uv0[0] = vertex.uv1[0] = uv[0];
        vertex.uv0[1] = vertex.uv1[1] = 1 - uv[1];
    }
}

struct TUPLE_HASH {
    size_t operator()(const std::array<int64_t, ROLE_COUNT> &t) const {
        return std::hash<uint64_t>()((uint64_t)t[0] * 1000003u ^ (uint64_t)t[1] * 9176u ^ (uint64_t)t[2]);
    }
};

struct MESH_DATA {
    std::vector<VERTEX> vertices;
    std::vector<uint32_t> positions;              // the position each vertex came from
    std::vector<std::vector<uint16_t>> indices;   // one list per primitive
};

void check_vertex_count(size_t count, ELEMENT geometry) {
    if (count > MAX_MESH_VERTICES)
        refuse("geometry \"%s\" has %zu vertices, more than the %u that 16-bit indices address",
               dom_id(geometry).c_str(), count, MAX_MESH_VERTICES);
}

// Every corner indexes the position, normal and texture arrays alike: the vertices are the positions.
void build_shared_vertices(MESH_DATA &data, const SOURCE_DATA *sources, const std::vector<PRIMITIVE> &primitives,
                           ELEMENT geometry) {
    const size_t count = sources[ROLE_POSITION].count();
    check_vertex_count(count, geometry);
    data.vertices.assign(count, VERTEX{});
    for (size_t i = 0; i < count; i++) {
        const int64_t index[ROLE_COUNT] = {(int64_t)i, (int64_t)i, (int64_t)i};
        fill_vertex(data.vertices[i], sources, index);
        data.positions.push_back((uint32_t)i);
    }
    for (const PRIMITIVE &primitive : primitives) {
        std::vector<uint16_t> &list = data.indices.emplace_back();
        for (size_t corner : primitive.corners) {
            const int64_t index = primitive.numbers[corner];
            if (index < 0 || (uint64_t)index >= count)
                refuse("geometry \"%s\" uses vertex %lld of %zu", dom_id(geometry).c_str(), (long long)index, count);
            list.push_back((uint16_t)index);
        }
    }
}

// Corners index each array through their own tuple entry: one vertex per distinct tuple, in the
// order the tuples first appear.
void build_split_vertices(MESH_DATA &data, const SOURCE_DATA *sources, const std::vector<PRIMITIVE> &primitives,
                          ELEMENT geometry) {
    std::unordered_map<std::array<int64_t, ROLE_COUNT>, uint16_t, TUPLE_HASH> made;
    for (const PRIMITIVE &primitive : primitives) {
        // Tuple entry per role; -1: indexed like the position, -2: no source.
        int64_t offsets[ROLE_COUNT];
        for (int role = 0; role < ROLE_COUNT; role++)
            offsets[role] = sources[role].source ? role_offset(primitive, (ROLE)role, sources[role].source) : -2;
        std::vector<uint16_t> &list = data.indices.emplace_back();
        for (size_t corner : primitive.corners) {
            std::array<int64_t, ROLE_COUNT> tuple{};
            for (int role = 0; role < ROLE_COUNT; role++) {
                const int64_t offset = offsets[role];
                tuple[role] = offset == -2 ? -1 : offset == -1 ? tuple[ROLE_POSITION] : primitive.numbers[corner + offset];
                if (offset >= 0 && (tuple[role] < 0 || (uint64_t)tuple[role] >= sources[role].count()))
                    refuse("geometry \"%s\" uses %s %lld of %zu", dom_id(geometry).c_str(), ROLE_SEMANTICS[role],
                           (long long)tuple[role], sources[role].count());
            }
            auto found = made.find(tuple);
            if (found == made.end()) {
                check_vertex_count(data.vertices.size() + 1, geometry);
                found = made.emplace(tuple, (uint16_t)data.vertices.size()).first;
                fill_vertex(data.vertices.emplace_back(VERTEX{}), sources, tuple.data());
                data.positions.push_back((uint32_t)tuple[ROLE_POSITION]);
            }
            list.push_back(found->second);
        }
    }
}

} // namespace

bool geometry_importable(ELEMENT instance_geometry) {
    ELEMENT geometry = dom_resolve(instance_geometry, "url");
    int64_t count = 0;
    if (ELEMENT triangles = dom_descendant(geometry, "triangles"))
        return read_integer(dom_attribute(triangles, "count"), count) && count != 0;
    for (const char *name : {"polylist", "polygons"}) {
        ELEMENT primitive = dom_descendant(geometry, name);
        if (primitive && read_integer(dom_attribute(primitive, "count"), count) && count != 0) return true;
    }
    return false;
}

void import_geometry_instance(MODEL3D *model, ELEMENT node) {
    ELEMENT instance = dom_child(node, "instance_geometry");
    if (!instance) return;
    model->mesh = new MESH;
    model->mesh->skinned = false;
    ELEMENT geometry = dom_resolve(instance, "url");
    if (geometry) read_mesh(geometry, model->mesh, instance);
}

std::vector<uint32_t> read_mesh(ELEMENT geometry, MESH *mesh, ELEMENT instance) {
    ELEMENT collada_mesh = dom_child(geometry, "mesh");
    if (!collada_mesh) return {};

    SOURCE_DATA sources[ROLE_COUNT];
    std::vector<PRIMITIVE> primitives;
    for (ELEMENT child : dom_children(collada_mesh)) {
        const std::string name(dom_name(child));
        if (is_primitive(name)) {
            primitives.push_back(read_primitive(child, name));
            continue;
        }
        size_t stride = 0;
        const int role = keyword_role(dom_id(child), stride);
        if (role >= 0) sources[role] = read_source_data(child, (ROLE)role, stride);
    }
    find_sources_by_semantic(collada_mesh, primitives, sources);
    if (!sources[ROLE_POSITION].source)
        for (const PRIMITIVE &primitive : primitives)
            if (!primitive.corners.empty()) refuse("geometry \"%s\" has no position source", dom_id(geometry).c_str());

    bool split = false;
    for (const PRIMITIVE &primitive : primitives) split |= primitive.stride > 1;
    MESH_DATA data;
    if (split)
        build_split_vertices(data, sources, primitives, geometry);
    else
        build_shared_vertices(data, sources, primitives, geometry);

    if (sources[ROLE_POSITION].source) {
        buffer_fill_cpu(&mesh->drawable_vertices, (uint32_t)data.vertices.size(),
                        mesh->skinned ? BUFFER_USAGE_DYNAMIC : BUFFER_USAGE_STATIC);
        if (!data.vertices.empty())
            memcpy(mesh->drawable_vertices.data, data.vertices.data(), data.vertices.size() * sizeof(VERTEX));
    }
    for (size_t i = 0; i < primitives.size(); i++) {
        SUBMESH *submesh = mesh_add_submesh(mesh);
        const std::vector<uint16_t> &indices = data.indices[i];
        if (!indices.empty()) {
            buffer_fill_cpu(&submesh->indices, (uint32_t)indices.size(), BUFFER_USAGE_STATIC);
            memcpy(submesh->indices.data, indices.data(), indices.size() * sizeof(uint16_t));
        }
        bind_triangles_material(primitives[i].element, submesh, instance);
    }
    return data.positions;
}
