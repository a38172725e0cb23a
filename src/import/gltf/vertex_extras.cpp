#include "import/gltf/vertex_extras.h"

#include <memory>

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

} // namespace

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
