// KHR_draco_mesh_compression: a mesh's attributes are first written plain, as for any mesh; each
// triangle primitive's vertices and triangles are then taken from there into a Draco stream of its
// own (the shared attributes of a cut mesh's primitives become a subset per primitive), and the
// plain attributes taken back, since the file keeps no uncompressed fallback. The streams are made
// by the engine's Draco module (draco_encode_module.h): sequential, so triangles and vertices stay
// in the order written; positions quantised to 18 bits (within 1e-5 of the box after skinning),
// normals to 10 and texture coordinates to 12; colours, tangents, weights and joints exact. The
// accessors give what a decoder gets back.
#include <cstdlib>
#include <limits>

#include "export/gltf/draco_encode_module.h"
#include "export/gltf/export_local.h"
#include "platform/file_module.h"

namespace {

struct PLAIN_ATTRIBUTE {
    std::string name;
    int component_type = COMPONENT_FLOAT;
    DRACO_ATTRIBUTE_IN in;
};

bool starts(const std::string &name, const char *prefix) { return name.rfind(prefix, 0) == 0; }

DRACO_KIND kind_of(const std::string &name) {
    return name == "POSITION"          ? DRACO_KIND_POSITION
           : name == "NORMAL"          ? DRACO_KIND_NORMAL
           : starts(name, "TEXCOORD_") ? DRACO_KIND_TEXCOORD
           : starts(name, "COLOR_")    ? DRACO_KIND_COLOR
                                       : DRACO_KIND_GENERIC;
}

// Each accessor since the mark lies on a view of its own, made with it.
const VIEW_OUT *view_of(const GLTF_EXPORT &ex, const DRACO_MARK &mark, int accessor) {
    const size_t view = mark.views + (size_t)(accessor - mark.accessor_count);
    return accessor >= mark.accessor_count && view < ex.views.size() ? &ex.views[view] : nullptr;
}

// The attributes object write_mesh made ({"POSITION":3,"NORMAL":4}). Joints are the one integer
// attribute.
std::vector<PLAIN_ATTRIBUTE> plain_attributes(const GLTF_EXPORT &ex, const DRACO_MARK &mark,
                                              const std::string &attributes) {
    std::vector<PLAIN_ATTRIBUTE> out;
    for (size_t at = attributes.find('"'); at != std::string::npos; at = attributes.find('"', at)) {
        const size_t end = attributes.find('"', at + 1);
        PLAIN_ATTRIBUTE a;
        a.name = attributes.substr(at + 1, end - at - 1);
        const VIEW_OUT *view = view_of(ex, mark, atoi(attributes.c_str() + end + 2));
        if (!view) return {};
        a.in.kind = kind_of(a.name);
        a.in.components = a.in.kind == DRACO_KIND_POSITION || a.in.kind == DRACO_KIND_NORMAL ? 3
                          : a.in.kind == DRACO_KIND_TEXCOORD                                 ? 2
                                                                                             : 4;
        a.in.element = view->stride;
        a.in.data = ex.bin.data() + view->offset;
        if (starts(a.name, "JOINTS_")) {
            const bool bytes = a.in.element == 4;
            a.component_type = bytes ? COMPONENT_UNSIGNED_BYTE : COMPONENT_UNSIGNED_SHORT;
            a.in.component = bytes ? DRACO_UINT8 : DRACO_UINT16;
        }
        out.push_back(a);
        at = end + 1;
    }
    return out;
}

struct MODULE {
    DRACO_ENCODE *encode = nullptr;
    std::string failure;
};

const MODULE &draco_module() {
    static const MODULE module = [] {
        MODULE loaded;
        loaded.encode = (DRACO_ENCODE *)module_symbol(
            module_places(ENGINE_DRACO_MODULE_FROM_PROGRAM, ENGINE_DRACO_MODULE_BUILT, ENGINE_DRACO_MODULE_INSTALLED),
            DRACO_ENCODE_SYMBOL, &loaded.failure);
        return loaded;
    }();
    return module;
}

// The stream of one triangle list (16- or 32-bit indices): its vertices numbered in the order
// first used.
DRACO_ENCODED encode(const GLTF_EXPORT &ex, const std::vector<PLAIN_ATTRIBUTE> &plain, const VIEW_OUT &triangles,
                     size_t vertex_total) {
    const size_t count = triangles.size / triangles.stride;
    const uint8_t *data = ex.bin.data() + triangles.offset;
    std::vector<uint32_t> local(vertex_total, std::numeric_limits<uint32_t>::max()), used, corners(count);
    for (size_t i = 0; i < count; i++) {
        const uint32_t index = triangles.stride == 2 ? ((const uint16_t *)data)[i] : ((const uint32_t *)data)[i];
        uint32_t &v = local[index];
        if (v == std::numeric_limits<uint32_t>::max()) v = (uint32_t)used.size(), used.push_back(index);
        corners[i] = v;
    }
    std::vector<DRACO_ATTRIBUTE_IN> in;
    for (const PLAIN_ATTRIBUTE &a : plain) in.push_back(a.in);
    DRACO_ENCODED out;
    draco_module().encode(in.data(), in.size(), used.data(), used.size(), corners.data(), corners.size(), &out);
    return out;
}

// An accessor the decoded data fills: no view.
int decoded_accessor(GLTF_EXPORT &ex, int component_type, uint32_t count, int components, const DRACO_ENCODED *bounds) {
    const int index = list_open(ex.accessors);
    json_integer(ex.accessors.json, "componentType", component_type);
    json_integer(ex.accessors.json, "count", count);
    json_string(ex.accessors.json, "type", accessor_type(components));
    if (bounds) {
        json_floats(ex.accessors.json, "min", bounds->low, 3);
        json_floats(ex.accessors.json, "max", bounds->high, 3);
    }
    list_close(ex.accessors);
    return index;
}

} // namespace

DRACO_MARK draco_mark(const GLTF_EXPORT &ex) {
    return {ex.bin.size(), ex.views.size(), ex.accessors.json.text.size(), ex.accessors.count, ex.accessors.json.first};
}

std::vector<DRACO_PRIMITIVE> draco_primitives(GLTF_EXPORT &ex, const DRACO_MARK &mark, const std::string &attributes,
                                              const std::vector<int> &triangles) {
    if (!draco_module().encode) {
        export_warn(ex,
                    "meshes written uncompressed: the Draco module cannot be loaded (" + draco_module().failure + ")");
        return {};
    }
    const std::vector<PLAIN_ATTRIBUTE> plain = plain_attributes(ex, mark, attributes);
    if (plain.empty() || plain[0].in.kind != DRACO_KIND_POSITION) return {};
    const VIEW_OUT *position = view_of(ex, mark, atoi(attributes.c_str() + attributes.find(':') + 1));
    const size_t vertex_total = position->size / position->stride;
    std::vector<DRACO_ENCODED> streams;
    for (const int list : triangles) {
        const VIEW_OUT *view = view_of(ex, mark, list);
        if (!view) return {};
        streams.push_back(encode(ex, plain, *view, vertex_total));
        if (streams.back().stream.empty()) {
            export_warn(ex,
                        "meshes written uncompressed: the Draco encoder refused them (" + streams.back().failure + ")");
            return {};
        }
    }
    ex.bin.resize(mark.bin);
    ex.views.resize(mark.views);
    ex.accessors.json.text.resize(mark.accessors_text);
    ex.accessors.json.first = mark.accessors_open;
    ex.accessors.count = mark.accessor_count;
    ex.extensions.insert("KHR_draco_mesh_compression");

    std::vector<DRACO_PRIMITIVE> out(triangles.size());
    for (size_t p = 0; p < triangles.size(); p++) {
        const DRACO_ENCODED &stream = streams[p];
        JSON_OUT members, extension;
        json_open_object(members);
        json_open_object(extension);
        json_open_object(extension, "KHR_draco_mesh_compression");
        json_integer(extension, "bufferView", add_view(ex, stream.stream.data(), stream.stream.size(), 0));
        json_open_object(extension, "attributes");
        for (size_t a = 0; a < plain.size(); a++) {
            json_integer(members, plain[a].name.c_str(),
                         decoded_accessor(ex, plain[a].component_type, stream.vertices, plain[a].in.components,
                                          a == 0 ? &stream : nullptr));
            json_integer(extension, plain[a].name.c_str(), stream.ids[a]);
        }
        json_close_object(extension);
        json_close_object(extension);
        json_close_object(extension);
        json_close_object(members);
        out[p].attributes = std::move(members.text);
        out[p].extensions = std::move(extension.text);
        out[p].indices =
            decoded_accessor(ex, stream.vertices <= 65535 ? COMPONENT_UNSIGNED_SHORT : COMPONENT_UNSIGNED_INT,
                             stream.corners, 1, nullptr);
    }
    return out;
}
