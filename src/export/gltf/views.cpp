// The buffer views and the buffer. Uncompressed, every view lies in the one buffer as written.
// With EXT_meshopt_compression the vertex attribute and index views are encoded into buffer 0 and
// read, decoded, from buffer 1, a fallback buffer without data laid out as the uncompressed buffer
// would be; the other views (images, inverse bind matrices, animation) lie in buffer 0 as they are.
#include <meshoptimizer.h>

#include "export/gltf/export_local.h"
#include "platform/file.h"

namespace {

void view_json(JSON_OUT &json, int buffer, const VIEW_OUT &view, size_t offset, bool stride) {
    json_integer(json, "buffer", buffer);
    if (offset) json_integer(json, "byteOffset", (int64_t)offset);
    json_integer(json, "byteLength", (int64_t)view.size);
    if (stride) json_integer(json, "byteStride", view.stride);
    if (view.target) json_integer(json, "target", view.target);
}

void buffer_json(GLTF_EXPORT &ex, JSON_OUT &json, size_t size) {
    json_open_object(json);
    json_integer(json, "byteLength", (int64_t)size);
    if (ex.options.container == GLTF_CONTAINER::GLTF) json_string(json, "uri", gltf_bin_name(ex.path));
    json_close_object(json);
}

bool compressible(const VIEW_OUT &view) {
    switch (view.kind) {
    case VIEW_KIND::PLAIN: return false;
    case VIEW_KIND::ATTRIBUTES: return view.stride && view.stride % 4 == 0 && view.stride <= 256;
    case VIEW_KIND::TRIANGLES: return view.size / view.stride % 3 == 0;
    case VIEW_KIND::INDICES: return true;
    }
    return false;
}

// The view's bytes encoded at the end of out.
void encode(const std::vector<uint8_t> &bin, const VIEW_OUT &view, std::vector<uint8_t> &out) {
    const size_t count = view.size / view.stride, at = out.size();
    const uint8_t *data = bin.data() + view.offset;
    if (view.kind == VIEW_KIND::ATTRIBUTES) {
        out.resize(at + meshopt_encodeVertexBufferBound(count, view.stride));
        out.resize(at + meshopt_encodeVertexBuffer(out.data() + at, out.size() - at, data, count, view.stride));
        return;
    }
    std::vector<uint32_t> indices(count);
    uint32_t highest = 0;
    for (size_t i = 0; i < count; i++) {
        indices[i] = view.stride == 2 ? ((const uint16_t *)data)[i] : ((const uint32_t *)data)[i];
        highest = std::max(highest, indices[i]);
    }
    if (view.kind == VIEW_KIND::TRIANGLES) {
        out.resize(at + meshopt_encodeIndexBufferBound(count, (size_t)highest + 1));
        out.resize(at + meshopt_encodeIndexBuffer(out.data() + at, out.size() - at, indices.data(), count));
    } else {
        out.resize(at + meshopt_encodeIndexSequenceBound(count, (size_t)highest + 1));
        out.resize(at + meshopt_encodeIndexSequence(out.data() + at, out.size() - at, indices.data(), count));
    }
}

const char *mode_name(VIEW_KIND kind) {
    return kind == VIEW_KIND::ATTRIBUTES ? "ATTRIBUTES" : kind == VIEW_KIND::TRIANGLES ? "TRIANGLES" : "INDICES";
}

} // namespace

void write_views(GLTF_EXPORT &ex, JSON_OUT &json) {
    ex.bin.resize((ex.bin.size() + 3) & ~(size_t)3, 0);
    if (ex.views.empty()) return;
    const bool meshopt = ex.options.compression == GLTF_COMPRESSION::MESHOPT;
    std::vector<uint8_t> packed; // buffer 0 when compressed
    json_open_array(json, "bufferViews");
    for (const VIEW_OUT &view : ex.views) {
        json_open_object(json);
        if (!meshopt) {
            view_json(json, 0, view, view.offset, false);
        } else if (!compressible(view)) {
            packed.resize((packed.size() + 3) & ~(size_t)3, 0);
            view_json(json, 0, view, packed.size(), false);
            packed.insert(packed.end(), ex.bin.begin() + (ptrdiff_t)view.offset,
                          ex.bin.begin() + (ptrdiff_t)(view.offset + view.size));
        } else {
            packed.resize((packed.size() + 3) & ~(size_t)3, 0);
            const size_t at = packed.size();
            encode(ex.bin, view, packed);
            view_json(json, 1, view, view.offset, view.kind == VIEW_KIND::ATTRIBUTES);
            json_open_object(json, "extensions");
            json_open_object(json, "EXT_meshopt_compression");
            json_integer(json, "buffer", 0);
            if (at) json_integer(json, "byteOffset", (int64_t)at);
            json_integer(json, "byteLength", (int64_t)(packed.size() - at));
            json_integer(json, "byteStride", view.stride);
            json_integer(json, "count", (int64_t)(view.size / view.stride));
            json_string(json, "mode", mode_name(view.kind));
            json_close_object(json);
            json_close_object(json);
        }
        json_close_object(json);
    }
    json_close_array(json);
    json_open_array(json, "buffers");
    if (!meshopt) {
        buffer_json(ex, json, ex.bin.size());
    } else {
        packed.resize((packed.size() + 3) & ~(size_t)3, 0);
        buffer_json(ex, json, packed.size());
        json_open_object(json);
        json_integer(json, "byteLength", (int64_t)ex.bin.size());
        json_open_object(json, "extensions");
        json_open_object(json, "EXT_meshopt_compression");
        json_bool(json, "fallback", true);
        json_close_object(json);
        json_close_object(json);
        json_close_object(json);
        ex.bin = std::move(packed);
    }
    json_close_array(json);
}
