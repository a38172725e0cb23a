#include "import/mesh_parts.h"

// Triangle by triangle in order; a triangle whose vertices do not all fit starts the next part.
std::vector<PART_PLAN> plan_parts(size_t vertex_count, const std::vector<std::vector<uint32_t>> &indices) {
    std::vector<PART_PLAN> parts;
    const size_t lists = indices.size();
    std::vector<uint32_t> slot(vertex_count, UINT32_MAX); // vertex -> its index in the current part
    auto start_part = [&] {
        if (!parts.empty())
            for (uint32_t v : parts.back().vertices) slot[v] = UINT32_MAX;
        PART_PLAN &part = parts.emplace_back();
        // Untouched capacity costs no memory; growing by copies would.
        part.vertices.reserve(vertex_count < MAX_MESH_VERTICES ? vertex_count : MAX_MESH_VERTICES);
        part.indices.resize(lists);
    };
    start_part();
    for (size_t list = 0; list < lists; list++) {
        const std::vector<uint32_t> &corners = indices[list];
        for (size_t t = 0; t + 2 < corners.size(); t += 3) {
            const uint32_t *v = &corners[t];
            const size_t fresh = (size_t)(slot[v[0]] == UINT32_MAX) + (slot[v[1]] == UINT32_MAX) +
                                 (slot[v[2]] == UINT32_MAX);
            if (parts.back().vertices.size() + fresh > MAX_MESH_VERTICES) start_part();
            PART_PLAN &part = parts.back();
            uint16_t numbers[3];
            for (size_t k = 0; k < 3; k++) {
                uint32_t &number = slot[v[k]];
                if (number == UINT32_MAX) {
                    number = (uint32_t)part.vertices.size();
                    part.vertices.push_back(v[k]);
                }
                numbers[k] = (uint16_t)number;
            }
            part.indices[list].insert(part.indices[list].end(), numbers, numbers + 3);
        }
    }
    return parts;
}

std::vector<MESH_PART> cut_into_parts(const MESH_DATA &data) {
    std::vector<PART_PLAN> plans = plan_parts(data.vertices.size(), data.indices);
    std::vector<MESH_PART> parts(plans.size());
    for (size_t p = 0; p < plans.size(); p++) {
        MESH_PART &part = parts[p];
        part.vertices.reserve(plans[p].vertices.size());
        part.positions.reserve(plans[p].vertices.size());
        for (const uint32_t v : plans[p].vertices) {
            part.vertices.push_back(data.vertices[v]);
            part.positions.push_back(data.positions[v]);
        }
        part.indices = std::move(plans[p].indices);
    }
    return parts;
}
