#include <algorithm>
#include <cstring>
#include <type_traits>

#include "import/gltf/gltf_local.h"

namespace {

uint64_t component_size(int type) {
    switch (type) {
    case GL_BYTE_TYPE:
    case GL_UNSIGNED_BYTE_TYPE: return 1;
    case GL_SHORT_TYPE:
    case GL_UNSIGNED_SHORT_TYPE: return 2;
    default: return 4;
    }
}

// Where each component of an element lies: matrices pad every column to 4 bytes.
struct LAYOUT {
    // All three are in bytes; column is the distance from one column to the next, padding
    // included, while rows and columns count components.
    uint64_t component = 0, element = 0, column = 0;
    int rows = 0, columns = 1;
};

// A 3x3 matrix of bytes has 9 components in 3 columns: each column takes 3 bytes, padded to 4, so
// an element takes 12 bytes rather than 9. A vector is a single column and stays unpadded, so
// three bytes remain three.
LAYOUT layout_of(const GLTF_ACCESSOR &accessor) {
    LAYOUT layout;
    layout.component = component_size(accessor.type);
    layout.columns = accessor.columns;
    layout.rows = accessor.components / accessor.columns;
    layout.column = layout.component * (uint64_t)layout.rows;
    if (accessor.columns > 1) layout.column = (layout.column + 3) / 4 * 4;
    layout.element = layout.column * (uint64_t)layout.columns;
    return layout;
}

// glTF's conversions from normalized integers (a signed minimum clamps to -1).
float component_value(const uint8_t *p, int type, bool normalized) {
    switch (type) {
    case GL_BYTE_TYPE: {
        const float v = (float)(int8_t)p[0];
        return normalized ? (v / 127.0f < -1 ? -1 : v / 127.0f) : v;
    }
    case GL_UNSIGNED_BYTE_TYPE: return normalized ? p[0] / 255.0f : (float)p[0];
    case GL_SHORT_TYPE: {
        int16_t s;
        // Copied rather than read through a cast pointer, since p need not be aligned for the
        // type.
        memcpy(&s, p, 2);
        return normalized ? ((float)s / 32767.0f < -1 ? -1 : (float)s / 32767.0f) : (float)s;
    }
    case GL_UNSIGNED_SHORT_TYPE: {
        uint16_t s;
        memcpy(&s, p, 2);
        return normalized ? s / 65535.0f : (float)s;
    }
    case GL_UNSIGNED_INT_TYPE: {
        uint32_t u;
        memcpy(&u, p, 4);
        // Divided as double because a float cannot hold 4294967295 exactly; only the quotient is
        // narrowed.
        return normalized ? (float)(u / 4294967295.0) : (float)u;
    }
    // Floats are taken as they stand, whatever normalized says.
    default: {
        float f;
        memcpy(&f, p, 4);
        return f;
    }
    }
}

// Widens without normalizing: the bytes 0x34 0x12 of a short give 0x1234. A type other than the
// two narrow ones is read as four bytes, so p must have that many.
uint32_t component_integer(const uint8_t *p, int type) {
    if (type == GL_UNSIGNED_BYTE_TYPE) return p[0];
    if (type == GL_UNSIGNED_SHORT_TYPE) return (uint32_t)(p[0] | p[1] << 8);
    uint32_t u;
    memcpy(&u, p, 4);
    return u;
}

// Integer reads go through this first, because integers_of takes whatever is neither byte nor
// short as 32-bit unsigned and would return the raw bits of a float.
void require_unsigned(int64_t index, const GLTF_ACCESSOR &accessor, const char *user) {
    const int type = accessor.type;
    if (type != GL_UNSIGNED_BYTE_TYPE && type != GL_UNSIGNED_SHORT_TYPE && type != GL_UNSIGNED_INT_TYPE)
        gltf_refuse("%s: accessor %lld has componentType %d, not an unsigned integer type", user, (long long)index,
                    type);
}

// count elements of n unsigned integers, stride bytes apart, packed at out: the type chosen once,
// as index lists run to millions.
void integers_of(const uint8_t *first, uint64_t stride, int type, size_t n, uint64_t count, uint32_t *out) {
    // Tightly packed 32-bit values already have the form of the output, so one copy does. The
    // count is tested because first may be null when there is nothing to copy.
    if (type == GL_UNSIGNED_INT_TYPE && stride == n * 4) {
        if (count) memcpy(out, first, count * stride);
        return;
    }
    auto copy = [&](auto component) {
        const uint64_t size = component_size(type);
        // The source may be interleaved while the output is packed: with shorts, n 3 and stride 8,
        // component c of element i comes from byte i * 8 + c * 2 and goes to out[i * 3 + c].
        for (uint64_t i = 0; i < count; i++)
            for (size_t c = 0; c < n; c++) out[i * n + c] = component(first + i * stride + c * size);
    };
    if (type == GL_UNSIGNED_BYTE_TYPE)
        copy([](const uint8_t *p) { return (uint32_t)p[0]; });
    else if (type == GL_UNSIGNED_SHORT_TYPE)
        copy([](const uint8_t *p) { return (uint32_t)(p[0] | p[1] << 8); });
    else
        copy([](const uint8_t *p) { return component_integer(p, GL_UNSIGNED_INT_TYPE); });
}

std::string accessor_name(int64_t index) { return "accessor " + std::to_string(index); }

// The element bytes of an accessor with a buffer view: the first element and the stride, checked so
// that every element lies inside the view.
struct ELEMENTS {
    // Borrowed from the buffer or the decoded view, not owned.
    const uint8_t *first = nullptr;
    uint64_t stride = 0;
};

ELEMENTS element_bytes(GLTF_IMPORT &in, int64_t index, const GLTF_ACCESSOR &accessor, const LAYOUT &layout) {
    const std::string name = accessor_name(index);
    const BYTES bytes = view_bytes(in, accessor.view);
    const uint64_t view_stride = in.document.views[(size_t)accessor.view].stride;
    const uint64_t stride = view_stride ? view_stride : layout.element;
    if (stride < layout.element)
        gltf_refuse("%s: byteStride %llu of bufferView %lld is less than its element size %llu", name.c_str(),
                    (unsigned long long)stride, (long long)accessor.view, (unsigned long long)layout.element);
    if (accessor.count == 0) return {bytes.data, stride};
    if (accessor.offset > bytes.size || accessor.count - 1 > (bytes.size - accessor.offset) / stride ||
        (accessor.count - 1) * stride + layout.element > bytes.size - accessor.offset)
        gltf_refuse("%s: byteOffset %llu and %llu elements of %llu bytes, %llu apart, do not fit in bufferView %lld of "
                    "%llu bytes",
                    name.c_str(), (unsigned long long)accessor.offset, (unsigned long long)accessor.count,
                    (unsigned long long)layout.element, (unsigned long long)stride, (long long)accessor.view,
                    (unsigned long long)bytes.size);
    return {bytes.data + accessor.offset, stride};
}

// A sparse accessor's indices and values, checked: indices below the accessor's count.
struct SPARSE_READ {
    std::vector<uint32_t> indices;
    const uint8_t *values = nullptr;
};

SPARSE_READ sparse_read(GLTF_IMPORT &in, int64_t index, const GLTF_ACCESSOR &accessor, const LAYOUT &layout) {
    const std::string name = accessor_name(index) + " sparse";
    const GLTF_SPARSE &sparse = accessor.sparse_data;
    SPARSE_READ read;
    if (sparse.count > accessor.count)
        gltf_refuse("%s: count %llu exceeds the accessor's count %llu", name.c_str(), (unsigned long long)sparse.count,
                    (unsigned long long)accessor.count);
    const uint64_t index_size = component_size(sparse.indices_type);
    const BYTES indices = view_bytes(in, sparse.indices_view);
    const BYTES values = view_bytes(in, sparse.values_view);
    if (sparse.indices_offset > indices.size || sparse.count > (indices.size - sparse.indices_offset) / index_size)
        gltf_refuse("%s: %llu indices do not fit in bufferView %lld", name.c_str(), (unsigned long long)sparse.count,
                    (long long)sparse.indices_view);
    if (sparse.values_offset > values.size || sparse.count > (values.size - sparse.values_offset) / layout.element)
        gltf_refuse("%s: %llu values do not fit in bufferView %lld", name.c_str(), (unsigned long long)sparse.count,
                    (long long)sparse.values_view);
    read.indices.resize(sparse.count);
    for (uint64_t i = 0; i < sparse.count; i++) {
        const uint32_t target =
            component_integer(indices.data + sparse.indices_offset + i * index_size, sparse.indices_type);
        if (target >= accessor.count)
            gltf_refuse("%s: index %u is not below the accessor's count %llu", name.c_str(), target,
                        (unsigned long long)accessor.count);
        read.indices[i] = target;
    }
    read.values = values.data + sparse.values_offset;
    return read;
}

// Writes column after column and drops the padding, so the 12 bytes of a 3x3 byte matrix become 9
// floats. out needs room for accessor.components values.
void element_values(const uint8_t *element, const GLTF_ACCESSOR &accessor, const LAYOUT &layout, float *out) {
    for (int c = 0; c < layout.columns; c++)
        for (int r = 0; r < layout.rows; r++)
            *out++ =
                component_value(element + c * layout.column + r * layout.component, accessor.type, accessor.normalized);
}

} // namespace

const GLTF_ACCESSOR &accessor_at(const GLTF_IMPORT &in, int64_t index) { return in.document.accessors[(size_t)index]; }

bool accessor_suits(const GLTF_IMPORT &in, int64_t index, std::initializer_list<int> component_counts) {
    const GLTF_ACCESSOR &accessor = accessor_at(in, index);
    for (int count : component_counts)
        if (accessor.components == count && (count != 4 || accessor.columns == 1)) return true;
    return false;
}

void require_accessor(GLTF_IMPORT &in, int64_t index, const char *user, std::initializer_list<int> component_counts) {
    if (!accessor_suits(in, index, component_counts))
        gltf_refuse("%s: accessor %lld has %d components per element, which does not suit it", user, (long long)index,
                    accessor_at(in, index).components);
}

BYTES view_bytes(GLTF_IMPORT &in, int64_t index) {
    GLTF_BUFFER_VIEW &view = in.document.views[(size_t)index];
    if (view.meshopt) {
        decode_meshopt_view(in, view, index);
        return {view.decoded.data(), view.decoded.size()};
    }
    return buffer_range(in, index, "", view.buffer, view.offset, view.length);
}

BYTES buffer_range(GLTF_IMPORT &in, int64_t view, const char *kind, int64_t buffer_index, uint64_t offset,
                   uint64_t length) {
    const GLTF_BUFFER &buffer = in.document.buffers[(size_t)buffer_index];
    if (!buffer.data)
        gltf_refuse("bufferView %lld: %sbuffer %lld could not be read", (long long)view, kind, (long long)buffer_index);
    if (offset > buffer.size || length > buffer.size - offset)
        gltf_refuse("bufferView %lld: %sbyteOffset %llu and byteLength %llu exceed buffer %lld of %llu bytes%s",
                    (long long)view, kind, (unsigned long long)offset, (unsigned long long)length,
                    (long long)buffer_index, (unsigned long long)buffer.size,
                    buffer.data == in.bin && glb_truncated(in) ? ": the file is truncated" : "");
    return {buffer.data + offset, length};
}

std::vector<float> read_floats(GLTF_IMPORT &in, int64_t index, const char *user) {
    const GLTF_ACCESSOR &accessor = accessor_at(in, index);
    const LAYOUT layout = layout_of(accessor);
    const size_t n = (size_t)accessor.components;
    // A count past the view's end is said as such before it is weighed against the file's size.
    const ELEMENTS elements = accessor.view != NONE ? element_bytes(in, index, accessor, layout) : ELEMENTS{};
    charge(in, accessor.count * n * sizeof(float), user);
    std::vector<float> values(accessor.count * n);
    if (accessor.view != NONE) {
        if (accessor.type == GL_FLOAT_TYPE && accessor.columns == 1 && elements.stride == n * sizeof(float)) {
            if (accessor.count) memcpy(values.data(), elements.first, values.size() * sizeof(float));
        } else {
            for (uint64_t i = 0; i < accessor.count; i++)
                element_values(elements.first + i * elements.stride, accessor, layout, &values[i * n]);
        }
    }
    if (accessor.sparse) {
        const SPARSE_READ sparse = sparse_read(in, index, accessor, layout);
        for (size_t i = 0; i < sparse.indices.size(); i++)
            element_values(sparse.values + i * layout.element, accessor, layout, &values[sparse.indices[i] * n]);
    }
    return values;
}

std::vector<uint32_t> read_indices(GLTF_IMPORT &in, int64_t index, const char *user) {
    const GLTF_ACCESSOR &accessor = accessor_at(in, index);
    require_unsigned(index, accessor, user);
    const LAYOUT layout = layout_of(accessor);
    const size_t n = (size_t)accessor.components;
    const ELEMENTS elements = accessor.view != NONE ? element_bytes(in, index, accessor, layout) : ELEMENTS{};
    charge(in, accessor.count * n * sizeof(uint32_t), user);
    std::vector<uint32_t> values(accessor.count * n, 0);
    if (accessor.view != NONE) {
        integers_of(elements.first, elements.stride, accessor.type, n, accessor.count, values.data());
    }
    if (accessor.sparse) {
        const SPARSE_READ sparse = sparse_read(in, index, accessor, layout);
        for (size_t i = 0; i < sparse.indices.size(); i++)
            integers_of(sparse.values + i * layout.element, 0, accessor.type, n, 1, &values[sparse.indices[i] * n]);
    }
    return values;
}

void attribute_reader(GLTF_IMPORT &in, int64_t index, const char *user, bool integers, ATTRIBUTE_READER &reader) {
    const GLTF_ACCESSOR &accessor = accessor_at(in, index);
    reader.components = accessor.components;
    if (integers) require_unsigned(index, accessor, user);
    if (accessor.sparse) {
        if (integers) {
            reader.integers = read_indices(in, index, user);
            reader.first = (const uint8_t *)reader.integers.data();
            reader.type = GL_UNSIGNED_INT_TYPE;
        } else {
            reader.floats = read_floats(in, index, user);
            reader.first = (const uint8_t *)reader.floats.data();
            reader.type = GL_FLOAT_TYPE;
        }
        reader.stride = (uint64_t)accessor.components * 4;
        return;
    }
    reader.type = accessor.type;
    reader.normalized = accessor.normalized;
    if (accessor.view == NONE) return;
    const ELEMENTS elements = element_bytes(in, index, accessor, layout_of(accessor));
    reader.first = elements.first;
    reader.stride = elements.stride;
}

// Here stride counts floats in out, not bytes: with 3 components and stride 8, element i lands at
// out + i * 8 and the five floats after it are left alone. The reader keeps no element count, so
// the caller must keep start + count within the accessor's.
void read_run(const ATTRIBUTE_READER &reader, size_t start, size_t count, float *out, size_t stride) {
    const size_t n = (size_t)reader.components;
    if (!reader.first) {
        for (size_t i = 0; i < count; i++) std::fill_n(out + i * stride, n, 0.0f);
        return;
    }
    const uint8_t *first = reader.first + start * reader.stride;
    if (reader.type == GL_FLOAT_TYPE) {
        auto copy = [&](auto components) {
            for (size_t i = 0; i < count; i++)
                memcpy(out + i * stride, first + i * reader.stride, components * sizeof(float));
        };
        switch (n) { // a constant size makes each copy a move or two
        case 2: copy(std::integral_constant<size_t, 2>()); break;
        case 3: copy(std::integral_constant<size_t, 3>()); break;
        case 4: copy(std::integral_constant<size_t, 4>()); break;
        default: copy(n);
        }
        return;
    }
    const uint64_t size = component_size(reader.type);
    for (size_t i = 0; i < count; i++)
        for (size_t c = 0; c < n; c++)
            out[i * stride + c] = component_value(first + i * reader.stride + c * size, reader.type, reader.normalized);
}

// Unlike read_run this packs its output, so out needs count * components entries. The same limit
// on start + count applies.
void read_run_integers(const ATTRIBUTE_READER &reader, size_t start, size_t count, uint32_t *out) {
    const size_t n = (size_t)reader.components;
    if (!reader.first) {
        std::fill_n(out, count * n, 0u);
        return;
    }
    integers_of(reader.first + start * reader.stride, reader.stride, reader.type, n, count, out);
}
