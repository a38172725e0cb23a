// The binary buffer: every view 4-byte aligned (the largest component glTF has), accessors
// tightly packed on their own views.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "export/gltf/export_local.h"

int list_open(JSON_LIST &list) {
    if (list.count == 0) json_open_array(list.json);
    json_open_object(list.json);
    return list.count++;
}

void list_close(JSON_LIST &list) { json_close_object(list.json); }

size_t bin_alloc(GLTF_EXPORT &ex, size_t size) {
    const size_t offset = (ex.bin.size() + 3) & ~(size_t)3;
    ex.bin.resize(offset + size);
    return offset;
}

int view_at(GLTF_EXPORT &ex, size_t offset, size_t size, int target, VIEW_KIND kind, uint32_t stride) {
    ex.views.push_back({offset, size, target, kind, stride});
    return (int)ex.views.size() - 1;
}

int add_view(GLTF_EXPORT &ex, const void *data, size_t size, int target) {
    const size_t offset = bin_alloc(ex, size);
    if (size) memcpy(ex.bin.data() + offset, data, size);
    return view_at(ex, offset, size, target);
}

const char *accessor_type(int components) {
    switch (components) {
    case 1: return "SCALAR";
    case 2: return "VEC2";
    case 3: return "VEC3";
    case 4: return "VEC4";
    default: return "MAT4";
    }
}

namespace {

int accessor(GLTF_EXPORT &ex, int view, int component_type, size_t count, int components) {
    const int index = list_open(ex.accessors);
    json_integer(ex.accessors.json, "bufferView", view);
    json_integer(ex.accessors.json, "componentType", component_type);
    json_integer(ex.accessors.json, "count", (int64_t)count);
    json_string(ex.accessors.json, "type", accessor_type(components));
    return index;
}

} // namespace

// Non-finite numbers, which glTF does not allow in accessors, are written as 0.
namespace {

// Infinities and NaNs become 0 (an accessor may hold neither); written as a select on the exponent
// bits so that the loop vectorises.
void make_finite(float *values, size_t n) {
    for (size_t i = 0; i < n; i++) {
        uint32_t bits;
        memcpy(&bits, &values[i], sizeof bits);
        values[i] = (bits & 0x7f800000u) == 0x7f800000u ? 0.0f : values[i];
    }
}

// The bounds of count elements of C components, the loop unrolled for C.
template <int C> void bounds_of(const float *values, size_t count, float *low, float *high) {
    float l[C], h[C];
    for (int c = 0; c < C; c++) l[c] = h[c] = values[c];
    for (size_t i = 1; i < count; i++)
        for (int c = 0; c < C; c++) l[c] = std::min(l[c], values[i * C + c]), h[c] = std::max(h[c], values[i * C + c]);
    memcpy(low, l, sizeof l);
    memcpy(high, h, sizeof h);
}

} // namespace

int float_accessor_at(GLTF_EXPORT &ex, size_t offset, size_t count, int components, bool bounds, int target) {
    float *values = (float *)(ex.bin.data() + offset);
    make_finite(values, count * components);
    const int view = view_at(ex, offset, count * components * sizeof(float), target,
                             target == TARGET_ARRAY_BUFFER ? VIEW_KIND::ATTRIBUTES : VIEW_KIND::PLAIN,
                             (uint32_t)(components * sizeof(float)));
    const int index = accessor(ex, view, COMPONENT_FLOAT, count, components);
    if (bounds && count && components >= 1 && components <= 4) {
        float low[4], high[4];
        void (*const bounds_by_components[])(const float *, size_t, float *, float *) = {bounds_of<1>, bounds_of<2>,
                                                                                         bounds_of<3>, bounds_of<4>};
        bounds_by_components[components - 1](values, count, low, high);
        json_floats(ex.accessors.json, "min", low, (size_t)components);
        json_floats(ex.accessors.json, "max", high, (size_t)components);
    }
    list_close(ex.accessors);
    return index;
}

int float_accessor(GLTF_EXPORT &ex, const float *values, size_t count, int components, bool bounds, int target) {
    const size_t size = count * components * sizeof(float), offset = bin_alloc(ex, size);
    if (size) memcpy(ex.bin.data() + offset, values, size);
    return float_accessor_at(ex, offset, count, components, bounds, target);
}

int integer_accessor(GLTF_EXPORT &ex, const std::vector<uint32_t> &values, int components, int component_type,
                     int target) {
    const size_t width = component_type == COMPONENT_UNSIGNED_INT     ? 4
                         : component_type == COMPONENT_UNSIGNED_SHORT ? 2
                                                                      : 1;
    const size_t offset = bin_alloc(ex, values.size() * width);
    uint8_t *out = ex.bin.data() + offset;
    if (width == 4)
        memcpy(out, values.data(), values.size() * 4);
    else if (width == 2)
        std::copy(values.begin(), values.end(), (uint16_t *)out);
    else
        std::copy(values.begin(), values.end(), out);
    const int view = view_at(ex, offset, values.size() * width, target,
                             target == TARGET_ARRAY_BUFFER ? VIEW_KIND::ATTRIBUTES : VIEW_KIND::PLAIN,
                             (uint32_t)(components * width));
    const int index = accessor(ex, view, component_type, values.size() / components, components);
    list_close(ex.accessors);
    return index;
}

int index_accessor_at(GLTF_EXPORT &ex, size_t offset, size_t count, bool narrow, bool triangles) {
    const int view = view_at(ex, offset, count * (narrow ? 2 : 4), TARGET_ELEMENT_ARRAY_BUFFER,
                             triangles ? VIEW_KIND::TRIANGLES : VIEW_KIND::INDICES, narrow ? 2 : 4);
    const int index = accessor(ex, view, narrow ? COMPONENT_UNSIGNED_SHORT : COMPONENT_UNSIGNED_INT, count, 1);
    list_close(ex.accessors);
    return index;
}
