// KHR_draco_mesh_compression: a primitive's attributes and indices decoded from a Draco stream in a
// buffer view, by the Draco module (draco_module.h). The accessors still give counts: a stream that
// decodes to other counts is refused.
#include <string>
#include <vector>

#include "import/gltf/draco_module.h"
#include "import/gltf/gltf_local.h"
#include "platform/file_module.h"

namespace {

struct MODULE {
    DRACO_DECODE *decode = nullptr;
    std::string failure; // why it could not be loaded
};

// Loaded once, by whichever import first needs it, and kept for the life of the process.
const MODULE &draco_module() {
    static const MODULE module = [] {
        MODULE loaded;
        loaded.decode = (DRACO_DECODE *)module_symbol(
            module_places(ENGINE_DRACO_MODULE_FROM_PROGRAM, ENGINE_DRACO_MODULE_BUILT, ENGINE_DRACO_MODULE_INSTALLED),
            DRACO_DECODE_SYMBOL, &loaded.failure);
        return loaded;
    }();
    return module;
}

} // namespace

void decode_draco(GLTF_IMPORT &in, const GLTF_PRIMITIVE &primitive, DECODED_PRIMITIVE &out, const char *user) {
    const BYTES bytes = view_bytes(in, primitive.draco_view);
    int64_t position = NONE;
    for (const auto &[name, accessor] : primitive.attributes)
        if (name == "POSITION") position = accessor;
    if (position == NONE) gltf_refuse("%s: a Draco primitive without POSITION accessor", user);
    const uint64_t vertex_count = accessor_at(in, position).count;
    charge(in, vertex_count * 4 * 24, user); // what the decoder holds, at most one more copy of the attributes

    const MODULE &module = draco_module();
    if (!module.decode) gltf_refuse("%s: the Draco decoder cannot be loaded (%s)", user, module.failure.c_str());
    std::vector<int64_t> ids;
    for (const auto &[name, id] : primitive.draco_attributes) ids.push_back(id);
    DRACO_RESULT result;
    module.decode(bytes.data, (size_t)bytes.size, vertex_count, ids.data(), ids.size(), &result);
    const std::string_view name =
        result.attribute < primitive.draco_attributes.size() ? primitive.draco_attributes[result.attribute].first : "";
    switch (result.fault) {
    case DRACO_DECODED: break;
    case DRACO_NOT_A_MESH: gltf_refuse("%s: the Draco data is not a triangle mesh", user);
    case DRACO_UNDECODABLE: gltf_refuse("%s: the Draco data cannot be decoded (%s)", user, result.message.c_str());
    case DRACO_VERTEX_COUNT:
        gltf_refuse("%s: the Draco data holds %u vertices, the POSITION accessor %llu", user,
                    (unsigned)result.vertex_count, (unsigned long long)vertex_count);
    case DRACO_NO_ATTRIBUTE:
        gltf_refuse("%s: Draco attribute %lld of %.*s does not exist", user, (long long)ids[result.attribute],
                    (int)name.size(), name.data());
    case DRACO_BAD_COMPONENTS:
        gltf_refuse("%s: Draco attribute %.*s has %d components", user, (int)name.size(), name.data(),
                    result.components);
    }
    out.vertex_count = result.vertex_count;
    for (size_t a = 0; a < ids.size(); a++)
        out.attributes.emplace_back(primitive.draco_attributes[a].first, std::move(result.values[a]));
    out.indices = std::move(result.indices);
}
