#include "import/mesh_parts.h"

// Cuts a mesh into parts of at most MAX_MESH_VERTICES vertices, triangle by triangle in order; a
// triangle whose vertices do not all fit starts the next part.
std::vector<MESH_PART> cut_into_parts(const MESH_DATA &data) {
    std::vector<MESH_PART> parts;
    const size_t lists = data.indices.size();
    std::vector<uint32_t> slot(data.vertices.size(), UINT32_MAX); // vertex -> its index in the current part
    std::vector<uint32_t> used;                                     // vertices the current part holds
    auto start_part = [&] {
        for (uint32_t v : used) slot[v] = UINT32_MAX;
        used.clear();
        MESH_PART &part = parts.emplace_back();
        part.indices.resize(lists);
        // Untouched capacity costs no memory; growing by copies would.
        const size_t room = data.vertices.size() < MAX_MESH_VERTICES ? data.vertices.size() : MAX_MESH_VERTICES;
        part.vertices.reserve(room);
        part.positions.reserve(room);
    };
    start_part();
    for (size_t list = 0; list < lists; list++) {
        const std::vector<uint32_t> &indices = data.indices[list];
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            size_t fresh = 0;
            for (size_t k = 0; k < 3; k++) fresh += slot[indices[t + k]] == UINT32_MAX;
            if (used.size() + fresh > MAX_MESH_VERTICES) start_part();
            MESH_PART &part = parts.back();
            for (size_t k = 0; k < 3; k++) {
                const uint32_t v = indices[t + k];
                if (slot[v] == UINT32_MAX) {
                    slot[v] = (uint32_t)part.vertices.size();
                    used.push_back(v);
                    part.vertices.push_back(data.vertices[v]);
                    part.positions.push_back(data.positions[v]);
                }
                part.indices[list].push_back((uint16_t)slot[v]);
            }
        }
    }
    return parts;
}
