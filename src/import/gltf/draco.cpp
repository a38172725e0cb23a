// KHR_draco_mesh_compression: a primitive's attributes and indices decoded from a Draco stream in a
// buffer view. The accessors still give counts: a stream that decodes to other counts is refused.
#include <draco/compression/decode.h>

#include "import/gltf/gltf_local.h"

void decode_draco(GLTF_IMPORT &in, const GLTF_PRIMITIVE &primitive, DECODED_PRIMITIVE &out, const char *user) {
    const BYTES bytes = view_bytes(in, primitive.draco_view, user);
    int64_t position = NONE;
    for (const auto &[name, accessor] : primitive.attributes)
        if (name == "POSITION") position = accessor;
    if (position == NONE) gltf_refuse("%s: a Draco primitive without POSITION accessor", user);
    const uint64_t vertex_count = accessor_at(in, position, user).count;
    charge(in, vertex_count * 4 * 24, user); // what the decoder holds, at most one more copy of the attributes

    draco::DecoderBuffer buffer;
    buffer.Init((const char *)bytes.data, (size_t)bytes.size);
    const auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
    if (!type.ok() || type.value() != draco::TRIANGULAR_MESH)
        gltf_refuse("%s: the Draco data is not a triangle mesh", user);
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok()) gltf_refuse("%s: the Draco data cannot be decoded (%s)", user, decoded.status().error_msg());
    const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();
    if (mesh->num_points() != vertex_count)
        gltf_refuse("%s: the Draco data holds %u vertices, the POSITION accessor %llu", user,
                    (unsigned)mesh->num_points(), (unsigned long long)vertex_count);
    out.vertex_count = mesh->num_points();

    for (const auto &[name, id] : primitive.draco_attributes) {
        const draco::PointAttribute *attribute = mesh->GetAttributeByUniqueId((uint32_t)id);
        if (!attribute)
            gltf_refuse("%s: Draco attribute %lld of %.*s does not exist", user, (long long)id, (int)name.size(),
                        name.data());
        const int components = attribute->num_components();
        if (components < 1 || components > 4)
            gltf_refuse("%s: Draco attribute %.*s has %d components", user, (int)name.size(), name.data(), components);
        std::vector<float> &values = out.attributes.emplace_back(name, std::vector<float>()).second;
        values.resize((size_t)out.vertex_count * (size_t)components);
        for (draco::PointIndex i(0); i < mesh->num_points(); ++i)
            attribute->ConvertValue<float>(attribute->mapped_index(i), (int8_t)components,
                                           &values[i.value() * (size_t)components]);
    }
    out.indices.resize((size_t)mesh->num_faces() * 3);
    for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
        const draco::Mesh::Face &face = mesh->face(f);
        for (int k = 0; k < 3; k++) out.indices[f.value() * 3 + k] = face[k].value();
    }
}
