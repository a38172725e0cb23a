#include "import/gltf/json_values.h"

namespace {

// Returns the numbers in one element and sets columns, which is 1 for scalars and vectors. MAT3
// gives 3 columns and 3 × 3 = 9 components. An unknown type gives 0 columns and so 0 components,
// which parse_accessors refuses.
int component_count(std::string_view type, int &columns) {
    columns = 1;
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    columns = type == "MAT2" ? 2 : type == "MAT3" ? 3 : type == "MAT4" ? 4 : 0;
    return columns * columns;
}

// The range test relies on byte, unsigned byte, short and unsigned short having consecutive
// numbers, 5120 to 5123. The gap at 5124, signed int, is why the last two types are tested one by
// one.
bool known_component_type(int64_t type) {
    return (type >= GL_BYTE_TYPE && type <= GL_UNSIGNED_SHORT_TYPE) || type == GL_UNSIGNED_INT_TYPE ||
           type == GL_FLOAT_TYPE;
}

// Runs while the accessor's own fields are still being read, so accessor.count and
// accessor.components may not be set yet and nothing here may rely on them.
void parse_sparse(GLTF_ACCESSOR &accessor, const WHERE &where, JSON value) {
    GLTF_SPARSE &sparse = accessor.sparse_data;
    accessor.sparse = true;
    bool has_indices = false, has_values = false;
    json_fields(value, where, "sparse", [&](std::string_view key, JSON field) {
        if (key == "count")
            sparse.count = (uint64_t)json_index(field, where, "sparse count");
        else if (key == "indices") {
            has_indices = true;
            json_fields(field, where, key, [&](std::string_view name, JSON member) {
                if (name == "bufferView")
                    sparse.indices_view = json_index(member, where, "sparse indices bufferView");
                else if (name == "byteOffset")
                    sparse.indices_offset = (uint64_t)json_index(member, where, "sparse indices byteOffset");
                else if (name == "componentType")
                    sparse.indices_type = (int)json_index(member, where, "sparse indices componentType");
            });
        } else if (key == "values") {
            has_values = true;
            json_fields(field, where, key, [&](std::string_view name, JSON member) {
                if (name == "bufferView")
                    sparse.values_view = json_index(member, where, "sparse values bufferView");
                else if (name == "byteOffset")
                    sparse.values_offset = (uint64_t)json_index(member, where, "sparse values byteOffset");
            });
        }
    });
    // Both objects must be there and each must name its view: without one of them it is unknown
    // which elements are replaced, or by what.
    if (!has_indices || !has_values || sparse.indices_view == NONE || sparse.values_view == NONE)
        refuse_at(where, "sparse", "lacks its indices or values bufferView");
    const int t = sparse.indices_type;
    // These indices are element numbers, so signed and float types are refused here although
    // known_component_type accepts them for an accessor.
    if (t != GL_UNSIGNED_BYTE_TYPE && t != GL_UNSIGNED_SHORT_TYPE && t != GL_UNSIGNED_INT_TYPE)
        refuse_at(where, "sparse indices componentType", "is not 5121, 5123 or 5125");
}

// Keeps names paired with numbers in the order they are read. The number is an accessor index for
// a primitive or a morph target, but for Draco attributes it is the unique id inside the stream,
// so the two kinds of list cannot stand in for each other.
GLTF_ATTRIBUTES parse_attributes(JSON value, const WHERE &where, const char *field) {
    GLTF_ATTRIBUTES attributes;
    json_fields(value, where, field,
                [&](std::string_view key, JSON index) { attributes.emplace_back(key, json_index(index, where, key)); });
    return attributes;
}

// Fills a primitive that already stands in its mesh. With Draco the plain attributes are kept
// beside draco_attributes, because decode_draco takes the expected vertex count from the POSITION
// accessor among them.
void parse_primitive(GLTF_PRIMITIVE &primitive, const WHERE &where, JSON value) {
    json_fields(value, where, "primitive", [&](std::string_view key, JSON field) {
        if (key == "attributes")
            primitive.attributes = parse_attributes(field, where, "attributes");
        else if (key == "indices")
            primitive.indices = json_index(field, where, "primitive indices");
        else if (key == "material")
            primitive.material = json_index(field, where, "primitive material");
        else if (key == "mode")
            primitive.mode = (int)json_integer(field, where, "primitive mode", 0);
        else if (key == "targets")
            for (JSON target : json_array(field, where, key))
                primitive.targets.push_back(parse_attributes(target, where, "target"));
        else if (key == "extensions")
            json_fields(field, where, key, [&](std::string_view name, JSON extension) {
                // Other extensions are passed over without reading their content, so they cannot
                // cause a refusal here.
                if (name != "KHR_draco_mesh_compression") return;
                primitive.draco = true;
                json_fields(extension, where, name, [&](std::string_view member, JSON draco) {
                    if (member == "bufferView")
                        primitive.draco_view = json_index(draco, where, "Draco bufferView");
                    else if (member == "attributes")
                        primitive.draco_attributes = parse_attributes(draco, where, "Draco attributes");
                });
            });
    });
}

} // namespace

void parse_buffers(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "buffers", [&](int64_t i, JSON element) {
        const WHERE where{"buffer", i};
        // The reference holds through the callback because nothing in it appends to buffers again.
        GLTF_BUFFER &buffer = in.document.buffers.emplace_back();
        bool has_length = false;
        json_fields(element, where, "buffer", [&](std::string_view key, JSON field) {
            if (key == "uri") {
                buffer.uri = json_long_string(field, where, key);
                // Kept apart from the string so that an empty uri still differs from none; the
                // buffer held in a .glb's binary chunk has no uri.
                buffer.has_uri = true;
            } else if (key == "byteLength") {
                buffer.byte_length = (uint64_t)json_index(field, where, key);
                has_length = true;
            }
        });
        // A flag rather than the value tells absence, since a length of 0 could be either written
        // or left over.
        if (!has_length) refuse_at(where, "byteLength", "is missing");
    });
}

void parse_buffer_views(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "bufferViews", [&](int64_t i, JSON element) {
        const WHERE where{"bufferView", i};
        GLTF_BUFFER_VIEW &view = in.document.views.emplace_back();
        json_fields(element, where, "bufferView", [&](std::string_view key, JSON field) {
            if (key == "buffer")
                view.buffer = json_index(field, where, key);
            else if (key == "byteOffset")
                view.offset = (uint64_t)json_index(field, where, key);
            else if (key == "byteLength")
                view.length = (uint64_t)json_index(field, where, key);
            else if (key == "byteStride")
                view.stride = (uint64_t)json_index(field, where, key);
            else if (key == "extensions")
                json_fields(field, where, key, [&](std::string_view name, JSON extension) {
                    // Both names lead to the same record and the same members, so the rest of the
                    // import need not know which one the file used.
                    if (name != "EXT_meshopt_compression" && name != "KHR_meshopt_compression") return;
                    view.meshopt = true;
                    // The compressed bytes have a buffer, offset, length and stride of their own.
                    // The view's outer fields are kept beside them and not overwritten.
                    GLTF_MESHOPT &c = view.compressed;
                    json_fields(extension, where, name, [&](std::string_view member, JSON m) {
                        if (member == "buffer")
                            c.buffer = json_index(m, where, "meshopt buffer");
                        else if (member == "byteOffset")
                            c.offset = (uint64_t)json_index(m, where, "meshopt byteOffset");
                        else if (member == "byteLength")
                            c.length = (uint64_t)json_index(m, where, "meshopt byteLength");
                        else if (member == "byteStride")
                            c.stride = (uint64_t)json_index(m, where, "meshopt byteStride");
                        else if (member == "count")
                            c.count = (uint64_t)json_index(m, where, "meshopt count");
                        else if (member == "mode")
                            c.mode = json_string(m, where, "meshopt mode");
                        else if (member == "filter")
                            c.filter = json_string(m, where, "meshopt filter");
                    });
                });
        });
        if (view.buffer == NONE) refuse_at(where, "buffer", "is missing");
        // Zero stands for no stride and skips the range test. Both ends are allowed: 4 and 252
        // pass, 3 and 256 are refused.
        if (view.stride != 0 && (view.stride < 4 || view.stride > 252))
            refuse_at(where, "byteStride", "is outside 4 to 252");
    });
}

void parse_accessors(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "accessors", [&](int64_t i, JSON element) {
        const WHERE where{"accessor", i};
        GLTF_ACCESSOR &accessor = in.document.accessors.emplace_back();
        bool has_count = false;
        json_fields(element, where, "accessor", [&](std::string_view key, JSON field) {
            if (key == "bufferView")
                accessor.view = json_index(field, where, key);
            else if (key == "byteOffset")
                accessor.offset = (uint64_t)json_index(field, where, key);
            else if (key == "componentType")
                accessor.type = (int)json_integer(field, where, key, 0);
            else if (key == "normalized")
                accessor.normalized = json_bool(field, where, key);
            else if (key == "count") {
                accessor.count = (uint64_t)json_index(field, where, key);
                has_count = true;
            } else if (key == "type")
                accessor.components = component_count(json_string(field, where, key), accessor.columns);
            else if (key == "sparse")
                parse_sparse(accessor, where, field);
        });
        // An accessor of a type an extension may define is left out: the file is refused only if
        // something uses it (check_references).
        if (!known_component_type(accessor.type))
            accessor.unreadable = "componentType is missing or not a glTF component type";
        else if (accessor.components == 0)
            accessor.unreadable = "type is missing or not SCALAR, VEC2-4 or MAT2-4";
        if (!has_count) refuse_at(where, "count", "is missing");
    });
}

void parse_meshes(GLTF_IMPORT &in, JSON value) {
    json_elements(value, "meshes", [&](int64_t i, JSON element) {
        const WHERE where{"mesh", i};
        GLTF_MESH &mesh = in.document.meshes.emplace_back();
        // Each primitive is appended first and then filled in place. Its reference is used for
        // that one call only, as the next append may move the vector's elements.
        json_fields(element, where, "mesh", [&](std::string_view key, JSON field) {
            if (key == "name")
                mesh.name = json_string(field, where, key);
            else if (key == "weights")
                mesh.weights = json_float_list(field, where, key);
            else if (key == "primitives")
                for (JSON primitive : json_array(field, where, key))
                    parse_primitive(mesh.primitives.emplace_back(), where, primitive);
        });
    });
}
