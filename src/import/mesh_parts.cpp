#include "import/mesh_parts.h"

#include <algorithm>
#include <memory>

// Element by element in order; one whose vertices do not all fit starts the next part.
// A part's numbers are written to raw room and kept once the part is complete: this runs for every
// corner of a large mesh, where growing vectors a corner at a time cost more than the cutting.
std::vector<PART_PLAN> plan_parts(size_t vertex_count, const std::vector<std::vector<uint32_t>> &indices,
                                  const std::vector<PRIMITIVE_KIND> &kinds) {
    std::vector<PART_PLAN> parts;
    const size_t lists = indices.size();
    std::vector<uint32_t> slot(vertex_count, UINT32_MAX); // vertex -> its number in the current part
    size_t longest = 0;
    for (const std::vector<uint32_t> &corners : indices) longest = std::max(longest, corners.size());
    const std::unique_ptr<uint32_t[]> vertices(new uint32_t[MAX_MESH_VERTICES]);
    const std::unique_ptr<uint16_t[]> numbers(new uint16_t[longest]);
    uint32_t count = 0; // vertices in the current part
    size_t written = 0; // numbers of the current part in the current list
    auto keep_numbers = [&](size_t list) {
        parts.back().indices[list].assign(numbers.get(), numbers.get() + written);
        written = 0;
    };
    auto start_part = [&](size_t list) {
        if (!parts.empty()) {
            keep_numbers(list);
            for (uint32_t i = 0; i < count; i++) slot[vertices[i]] = UINT32_MAX;
            parts.back().vertices.assign(vertices.get(), vertices.get() + count);
        }
        parts.emplace_back().indices.resize(lists);
        count = 0;
    };
    start_part(0);
    for (size_t list = 0; list < lists; list++) {
        const std::vector<uint32_t> &corners = indices[list];
        const size_t n = list < kinds.size() ? primitive_corners(kinds[list]) : 3;
        for (size_t t = 0; t + n <= corners.size(); t += n) {
            const uint32_t *v = &corners[t];
            uint32_t fresh = 0;
            for (size_t k = 0; k < n; k++) fresh += slot[v[k]] == UINT32_MAX;
            if (count + fresh > MAX_MESH_VERTICES) start_part(list);
            for (size_t k = 0; k < n; k++) {
                uint32_t &number = slot[v[k]];
                if (number == UINT32_MAX) {
                    number = count;
                    vertices[count++] = v[k];
                }
                numbers[written++] = (uint16_t)number;
            }
        }
        keep_numbers(list);
    }
    parts.back().vertices.assign(vertices.get(), vertices.get() + count);
    return parts;
}

std::vector<MESH_PART> cut_into_parts(const MESH_DATA &data) {
    std::vector<PART_PLAN> plans = plan_parts(data.vertices.size(), data.indices, data.kinds);
    std::vector<MESH_PART> parts(plans.size());
    for (size_t p = 0; p < plans.size(); p++) {
        MESH_PART &part = parts[p];
        part.vertices.reserve(plans[p].vertices.size());
        part.positions.reserve(plans[p].vertices.size());
        for (const uint32_t v : plans[p].vertices) {
            part.vertices.push_back(data.vertices[v]);
            part.positions.push_back(data.positions[v]);
            if (!data.colors.empty())
                part.colors.insert(part.colors.end(), &data.colors[4 * v], &data.colors[4 * v + 4]);
        }
        part.indices = std::move(plans[p].indices);
    }
    return parts;
}
