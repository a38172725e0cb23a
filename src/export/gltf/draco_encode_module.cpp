// The Draco module's encoder (draco_encode_module.h): plain arrays into a stream, decoded once for
// the counts and bounds a reader will see.
#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include <algorithm>
#include <memory>
#include <type_traits>

#include "export/gltf/draco_encode_module.h"

namespace {

draco::GeometryAttribute::Type type_of(DRACO_KIND kind) {
    switch (kind) {
    case DRACO_KIND_POSITION: return draco::GeometryAttribute::POSITION;
    case DRACO_KIND_NORMAL: return draco::GeometryAttribute::NORMAL;
    case DRACO_KIND_TEXCOORD: return draco::GeometryAttribute::TEX_COORD;
    case DRACO_KIND_COLOR: return draco::GeometryAttribute::COLOR;
    case DRACO_KIND_GENERIC: break;
    }
    return draco::GeometryAttribute::GENERIC;
}

draco::DataType data_type_of(DRACO_COMPONENT component) {
    return component == DRACO_UINT8    ? draco::DT_UINT8
           : component == DRACO_UINT16 ? draco::DT_UINT16
                                       : draco::DT_FLOAT32;
}

void decode_back(const draco::EncoderBuffer &buffer, uint32_t position_id, DRACO_ENCODED *out) {
    draco::DecoderBuffer in;
    in.Init(buffer.data(), buffer.size());
    draco::Decoder decoder;
    auto result = decoder.DecodeMeshFromBuffer(&in);
    if (!result.ok()) {
        out->failure = result.status().error_msg_string();
        return;
    }
    const std::unique_ptr<draco::Mesh> mesh = std::move(result).value();
    const draco::PointAttribute *position = mesh->GetAttributeByUniqueId(position_id);
    if (!position || mesh->num_points() == 0) {
        out->failure = "no positions decoded";
        return;
    }
    out->vertices = mesh->num_points();
    out->corners = mesh->num_faces() * 3;
    for (draco::PointIndex i(0); i < mesh->num_points(); ++i) {
        float p[3] = {0, 0, 0};
        position->ConvertValue<float>(position->mapped_index(i), 3, p);
        for (int c = 0; c < 3; c++) {
            out->low[c] = i.value() == 0 ? p[c] : std::min(out->low[c], p[c]);
            out->high[c] = i.value() == 0 ? p[c] : std::max(out->high[c], p[c]);
        }
    }
    out->stream.assign(buffer.data(), buffer.data() + buffer.size());
}

} // namespace

extern "C" __attribute__((visibility("default"))) void
engine_draco_encode(const DRACO_ATTRIBUTE_IN *attributes, size_t attribute_count, const uint32_t *used,
                    size_t point_count, const uint32_t *triangles, size_t corners, DRACO_ENCODED *out) {
    static_assert(std::is_same_v<decltype(engine_draco_encode), DRACO_ENCODE>);
    draco::Mesh mesh;
    mesh.set_num_points((uint32_t)point_count);
    mesh.SetNumFaces(corners / 3);
    for (size_t t = 0; t < corners / 3; t++) {
        draco::Mesh::Face face;
        for (int c = 0; c < 3; c++) face[c] = draco::PointIndex(triangles[3 * t + c]);
        mesh.SetFace(draco::FaceIndex((uint32_t)t), face);
    }
    for (size_t a = 0; a < attribute_count; a++) {
        const DRACO_ATTRIBUTE_IN &in = attributes[a];
        draco::GeometryAttribute geometry;
        geometry.Init(type_of(in.kind), nullptr, (int8_t)in.components, data_type_of(in.component), false,
                      (int64_t)in.element, 0);
        draco::PointAttribute *attribute = mesh.attribute(mesh.AddAttribute(geometry, true, (uint32_t)point_count));
        for (size_t p = 0; p < point_count; p++)
            attribute->SetAttributeValue(draco::AttributeValueIndex((uint32_t)p), in.data + used[p] * in.element);
        out->ids.push_back(attribute->unique_id());
    }
    draco::Encoder encoder;
    encoder.SetEncodingMethod(draco::MESH_SEQUENTIAL_ENCODING);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 18);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::TEX_COORD, 12);
    draco::EncoderBuffer buffer;
    const draco::Status status = encoder.EncodeMeshToBuffer(mesh, &buffer);
    if (!status.ok()) {
        out->failure = status.error_msg_string();
        return;
    }
    decode_back(buffer, out->ids.empty() ? 0 : out->ids[0], out);
}
