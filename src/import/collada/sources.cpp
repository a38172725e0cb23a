#include <algorithm>
#include <cstdio>

#include "import/collada/collada_local.h"

namespace {

// No exporter writes more numbers per element; a larger stride is a fault, not a layout.
constexpr int64_t MAX_STRIDE = 4096;

int64_t integer_attribute(ELEMENT element, const char *name, int64_t absent) {
    int64_t value = absent;
    return read_integer(dom_text_attribute(element, name), value) ? value : absent;
}

} // namespace

std::string_view dom_text_attribute(ELEMENT element, const char *name) { return element.attribute(name).value(); }

namespace {

// short_array: the array holds fewer numbers than its count says, and a warning said so.
std::vector<float> counted_floats(COLLADA_IMPORT &in, ELEMENT float_array, const char *what, bool &short_array) {
    std::vector<float> values = read_floats(in, dom_text(float_array));
    int64_t count = 0;
    read_integer(dom_text_attribute(float_array, "count"), count);
    if (count < 0) count = 0;
    short_array = (uint64_t)count > values.size();
    if (short_array)
        warn(in, "%s float_array \"%s\" has count %lld but holds %zu numbers; those are read", what,
             dom_id(float_array).c_str(), (long long)count, values.size());
    else
        values.resize((size_t)count);
    return values;
}

} // namespace

namespace {

// The numbers a param's type takes: "float4x4" 16, "float3" 3, anything else 1.
size_t param_numbers(ELEMENT param) {
    const std::string type = dom_attribute(param, "type");
    unsigned rows = 0, columns = 0;
    if (sscanf(type.c_str(), "float%ux%u", &rows, &columns) == 2 && rows <= 4 && columns <= 4) return rows * columns;
    if (sscanf(type.c_str(), "float%u", &rows) == 1 && rows >= 1 && rows <= 4) return rows;
    return 1;
}

// Schema conventions: an accessor's params pick the numbers of each element: a param without a
// name beside named ones is passed over, and numbers the params do not give read as 0 when
// short_params says so. Repacks the elements to the named numbers (at least needed of them); false
// leaves them as they are, read by position: no params at all, none named (ColladaMax, FCollada
// and the FBX exporter write one unnamed param for every key value and matrix), every one named
// and enough of them, or too few named for a source read by position.
bool repack_by_params(SOURCE_VALUES &data, ELEMENT accessor, size_t needed, SHORT_PARAMS short_params) {
    std::vector<size_t> named; // positions within an element
    size_t position = 0;
    for (ELEMENT param : dom_children_named(accessor, "param")) {
        const size_t numbers = param_numbers(param);
        if (!dom_attribute(param, "name").empty())
            for (size_t i = 0; i < numbers; i++) named.push_back(position + i);
        position += numbers;
    }
    if (named.empty() || (named.size() == position && named.size() >= needed)) return false;
    if (named.size() < needed && short_params == SHORT_PARAMS::BY_POSITION) return false;
    const size_t width = std::max(named.size(), needed);
    std::vector<float> packed(data.count * width, 0.0f);
    for (size_t i = 0; i < data.count; i++)
        for (size_t n = 0; n < named.size(); n++) packed[i * width + n] = data.element(i)[named[n]];
    data.values.swap(packed);
    data.offset = 0;
    data.stride = width;
    return true;
}

} // namespace

SOURCE_VALUES read_source(COLLADA_IMPORT &in, ELEMENT source, size_t fallback_stride, size_t needed, const char *what,
                          SHORT_PARAMS short_params) {
    SOURCE_VALUES data;
    data.source = source;
    bool short_array = false;
    ELEMENT accessor = dom_child(dom_child(source, "technique_common"), "accessor");
    // Under the schema's conventions an accessor may read another source's array.
    ELEMENT array = in.rules->references_anywhere ? dom_resolve(in, accessor, "source") : ELEMENT();
    if (dom_name(array) != "float_array") array = dom_descendant(source, "float_array");
    data.values = counted_floats(in, array, what, short_array);
    const size_t size = data.values.size();
    int64_t stride = (int64_t)fallback_stride, offset = 0, count = -1;
    // The elements are read as the accessor lays them out, then repacked by their params.
    const bool by_params = in.rules->accessor_params && dom_child(accessor, "param");
    const size_t laid_out = by_params ? 1 : needed;
    if (accessor) {
        stride = integer_attribute(accessor, "stride", 1);
        offset = integer_attribute(accessor, "offset", 0);
        count = integer_attribute(accessor, "count", 0);
        if (stride < (int64_t)laid_out || stride > MAX_STRIDE || offset < 0 || (uint64_t)offset > size || count < 0) {
            warn(in, "%s source \"%s\": accessor stride %lld, offset %lld, count %lld cannot be read, skipped", what,
                 dom_id(source).c_str(), (long long)stride, (long long)offset, (long long)count);
            data.values.clear();
            return data;
        }
    }
    data.stride = (size_t)stride;
    data.offset = (size_t)offset;
    // Elements whose numbers the array holds whole.
    const size_t available = size - data.offset >= laid_out ? (size - data.offset - laid_out) / data.stride + 1 : 0;
    if (count < 0) {
        data.count = (size - data.offset) / data.stride;
    } else if ((uint64_t)count > available) {
        if (!short_array)
            warn(in, "%s source \"%s\": accessor count %lld, the array holds %zu; those are read", what,
                 dom_id(source).c_str(), (long long)count, available);
        data.count = available;
    } else {
        data.count = (size_t)count;
    }
    if (by_params) {
        // An element must hold every param it names; the last ones may be cut short by the array.
        size_t params = 0;
        for (ELEMENT param : dom_children_named(accessor, "param")) params += param_numbers(param);
        if (params > data.stride) {
            warn(in, "%s source \"%s\": accessor params take %zu numbers, its stride %zu, skipped", what,
                 dom_id(source).c_str(), params, data.stride);
            data.values.clear();
            data.count = 0;
            return data;
        }
        while (data.count > 0 && data.offset + (data.count - 1) * data.stride + params > size) data.count--;
        if (repack_by_params(data, accessor, needed, short_params)) return data;
        if (data.stride < needed) {
            warn(in, "%s source \"%s\": accessor stride %zu, fewer than %zu numbers, skipped", what,
                 dom_id(source).c_str(), data.stride, needed);
            data.values.clear();
            data.count = 0;
        }
        // Read by position: each element read holds the needed numbers, though its params take fewer.
        const size_t whole = size - data.offset >= needed ? (size - data.offset - needed) / data.stride + 1 : 0;
        if (whole < data.count) {
            warn(in, "%s source \"%s\": accessor count %lld, the array holds %zu; those are read", what,
                 dom_id(source).c_str(), (long long)count, whole);
            data.count = whole;
        }
    }
    return data;
}
