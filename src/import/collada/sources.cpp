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
std::vector<float> counted_floats(ELEMENT float_array, const char *what, bool &short_array) {
    std::vector<float> values = read_floats(dom_text(float_array));
    int64_t count = 0;
    read_integer(dom_text_attribute(float_array, "count"), count);
    if (count < 0) count = 0;
    short_array = (uint64_t)count > values.size();
    if (short_array)
        warn("%s float_array \"%s\" has count %lld but holds %zu numbers; those are read", what,
             dom_id(float_array).c_str(), (long long)count, values.size());
    else
        values.resize((size_t)count);
    return values;
}

} // namespace

std::vector<float> read_counted_floats(ELEMENT float_array, const char *what) {
    bool short_array = false;
    return counted_floats(float_array, what, short_array);
}

SOURCE_VALUES read_source(ELEMENT source, size_t fallback_stride, size_t needed, const char *what) {
    SOURCE_VALUES data;
    data.source = source;
    bool short_array = false;
    data.values = counted_floats(dom_descendant(source, "float_array"), what, short_array);
    const size_t size = data.values.size();
    ELEMENT accessor = dom_child(dom_child(source, "technique_common"), "accessor");
    int64_t stride = (int64_t)fallback_stride, offset = 0, count = -1;
    if (accessor) {
        stride = integer_attribute(accessor, "stride", 1);
        offset = integer_attribute(accessor, "offset", 0);
        count = integer_attribute(accessor, "count", 0);
        if (stride < (int64_t)needed || stride > MAX_STRIDE || offset < 0 || (uint64_t)offset > size || count < 0) {
            warn("%s source \"%s\": accessor stride %lld, offset %lld, count %lld cannot be read, skipped", what,
                 dom_id(source).c_str(), (long long)stride, (long long)offset, (long long)count);
            data.values.clear();
            return data;
        }
    }
    data.stride = (size_t)stride;
    data.offset = (size_t)offset;
    // Elements whose numbers the array holds whole.
    const size_t available = size - data.offset >= needed ? (size - data.offset - needed) / data.stride + 1 : 0;
    if (count < 0) {
        data.count = (size - data.offset) / data.stride;
    } else if ((uint64_t)count > available) {
        if (!short_array)
            warn("%s source \"%s\": accessor count %lld, the array holds %zu; those are read", what,
                 dom_id(source).c_str(), (long long)count, available);
        data.count = available;
    } else {
        data.count = (size_t)count;
    }
    return data;
}
