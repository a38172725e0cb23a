// EXT_meshopt_compression: a buffer view whose bytes are decoded from a compressed range of another
// buffer, once, on first use. The decoder checks its input against the sizes it is given.
#include <meshoptimizer.h>

#include "import/gltf/gltf_local.h"

// view.decoded doubles as the record that the work is done: once it holds bytes, later calls
// return at once. A compressed count of 0 also returns, leaving the view as it is.
void decode_meshopt_view(GLTF_IMPORT &in, GLTF_BUFFER_VIEW &view, int64_t index) {
    GLTF_MESHOPT &c = view.compressed;
    if (!view.decoded.empty() || c.count == 0) return;
    const BYTES compressed = buffer_range(in, index, "meshopt ", c.buffer, c.offset, c.length);
    const bool attributes = c.mode == "ATTRIBUTES";
    if (!attributes && c.mode != "TRIANGLES" && c.mode != "INDICES")
        gltf_refuse("bufferView %lld: meshopt mode is not ATTRIBUTES, TRIANGLES or INDICES", (long long)index);
    // Attribute elements are multiples of 4 bytes up to 256, indices 2 or 4 bytes. Both branches
    // reject a stride of 0, which the division below depends on.
    if (attributes ? (c.stride == 0 || c.stride % 4 != 0 || c.stride > 256) : (c.stride != 2 && c.stride != 4))
        gltf_refuse("bufferView %lld: meshopt byteStride %llu does not suit mode %.*s", (long long)index,
                    (unsigned long long)c.stride, (int)c.mode.size(), c.mode.data());
    // Dividing instead of multiplying keeps the test itself from overflowing. The decoded size
    // stays within 2^32 bytes: a stride of 16 allows a count of up to 268435456.
    if (c.count > ((uint64_t)1 << 32) / c.stride)
        gltf_refuse("bufferView %lld: meshopt count is too large", (long long)index);
    const std::string what = "bufferView " + std::to_string(index);
    // Charged before the resize, so that a size beyond the budget is refused before its memory is
    // allocated.
    charge(in, c.count * c.stride, what.c_str());
    view.decoded.resize(c.count * c.stride);
    const unsigned char *source = compressed.data;
    int status = 0;
    if (attributes) {
        status = meshopt_decodeVertexBuffer(view.decoded.data(), c.count, c.stride, source, c.length);
    } else if (c.mode == "TRIANGLES") {
        // This codec works on whole triangles; the INDICES mode below takes any count.
        if (c.count % 3 != 0)
            gltf_refuse("bufferView %lld: meshopt TRIANGLES count is not a multiple of 3", (long long)index);
        status = meshopt_decodeIndexBuffer(view.decoded.data(), c.count, c.stride, source, c.length);
    } else {
        status = meshopt_decodeIndexSequence(view.decoded.data(), c.count, c.stride, source, c.length);
    }
    if (status != 0) gltf_refuse("bufferView %lld: meshopt data cannot be decoded", (long long)index);
    // Filters rewrite the decoded bytes in place, element by element, so they run after decoding
    // and before the view is cut to its length.
    if (c.filter == "OCTAHEDRAL") {
        if (c.stride != 4 && c.stride != 8)
            gltf_refuse("bufferView %lld: OCTAHEDRAL filter needs byteStride 4 or 8", (long long)index);
        meshopt_decodeFilterOct(view.decoded.data(), c.count, c.stride);
    } else if (c.filter == "QUATERNION") {
        if (c.stride != 8) gltf_refuse("bufferView %lld: QUATERNION filter needs byteStride 8", (long long)index);
        meshopt_decodeFilterQuat(view.decoded.data(), c.count, c.stride);
    } else if (c.filter == "EXPONENTIAL") {
        meshopt_decodeFilterExp(view.decoded.data(), c.count, c.stride);
    } else if (!c.filter.empty() && c.filter != "NONE") {
        gltf_refuse("bufferView %lld: meshopt filter %.*s is not known", (long long)index, (int)c.filter.size(),
                    c.filter.data());
    }
    // The view may be shorter than what was decoded: 10 elements of 12 bytes give 120 bytes, and a
    // length of 116 drops the last 4. A longer one is refused, as the resize would fill the rest
    // with zeros.
    if (view.length > view.decoded.size())
        gltf_refuse("bufferView %lld: byteLength %llu exceeds the %zu bytes meshopt decodes", (long long)index,
                    (unsigned long long)view.length, view.decoded.size());
    view.decoded.resize(view.length);
}
