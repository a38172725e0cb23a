// The Draco module (draco_module.h): a stream decoded into the importer's plain arrays.
#include <draco/compression/decode.h>

#include <type_traits>

#include "import/gltf/draco_module.h"

// The caller must pass a fresh result: success writes no fault and relies on the initial
// DRACO_DECODED. After a fault, arrays may be partly filled.
extern "C" __attribute__((visibility("default"))) void engine_draco_decode(const uint8_t *bytes, size_t size,
                                                                           uint64_t expected_vertices,
                                                                           const int64_t *ids, size_t id_count,
                                                                           DRACO_RESULT *out) {
    // The importer casts the symbol found by dlsym to DRACO_DECODE, where no compiler can check
    // it, so a changed signature must fail here.
    static_assert(std::is_same_v<decltype(engine_draco_decode), DRACO_DECODE>);
    draco::DecoderBuffer buffer;
    buffer.Init((const char *)bytes, size);
    const auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
    if (!type.ok() || type.value() != draco::TRIANGULAR_MESH) {
        out->fault = DRACO_NOT_A_MESH;
        return;
    }
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok()) {
        out->fault = DRACO_UNDECODABLE;
        out->message = decoded.status().error_msg_string();
        return;
    }
    const std::unique_ptr<draco::Mesh> mesh = std::move(decoded).value();
    out->vertex_count = mesh->num_points();
    // Tested before any array is sized, so the allocations below follow a count the caller already
    // expects.
    if (mesh->num_points() != expected_vertices) {
        out->fault = DRACO_VERTEX_COUNT;
        return;
    }
    out->values.resize(id_count);
    for (size_t a = 0; a < id_count; a++) {
        const draco::PointAttribute *attribute = mesh->GetAttributeByUniqueId((uint32_t)ids[a]);
        // Set before the tests so that a fault names the attribute it concerns.
        out->attribute = a;
        if (!attribute) {
            out->fault = DRACO_NO_ATTRIBUTE;
            return;
        }
        const int components = attribute->num_components();
        if (components < 1 || components > 4) {
            out->fault = DRACO_BAD_COMPONENTS;
            out->components = components;
            return;
        }
        std::vector<float> &values = out->values[a];
        values.resize((size_t)out->vertex_count * (size_t)components);
        // Several points may share one stored value, so mapped_index finds it and a copy is
        // written for each point. With 3 components, point 2 fills values 6 to 8.
        for (draco::PointIndex i(0); i < mesh->num_points(); ++i)
            attribute->ConvertValue<float>(attribute->mapped_index(i), (int8_t)components,
                                           &values[i.value() * (size_t)components]);
    }
    out->indices.resize((size_t)mesh->num_faces() * 3);
    for (draco::FaceIndex f(0); f < mesh->num_faces(); ++f) {
        const draco::Mesh::Face &face = mesh->face(f);
        // Corners are point numbers, the same numbering as the values above; face 1 fills indices
        // 3 to 5.
        for (int k = 0; k < 3; k++) out->indices[f.value() * 3 + k] = face[k].value();
    }
}
