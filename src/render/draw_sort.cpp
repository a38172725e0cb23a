#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/model.h"
#include "render/draw_list.h"
#include "scene/scene.h"

// Distances: component differences in single precision, squares summed in double precision and
// the sum rounded to single precision before comparing.
static float squared_distance(const VEC3 &from, const float to[3]) {
    const float dx = to[0] - from.x, dy = to[1] - from.y, dz = to[2] - from.z;
    return (float)((double)dx * dx + (double)dy * dy + (double)dz * dz);
}

static float sort_distance(int32_t mode, const VEC3 &eye, const DRAW_ENTRY &entry) {
    const float d =
        mode <= SORT_NEAR_TO_FAR ? squared_distance(eye, entry.position) : std::fabs(eye.z - entry.position[2]);
    return std::isnan(d) ? INFINITY : d; // keeps the order total
}

// Sorts an index table on the precomputed keys (entries are large), then reorders once.
template <typename KEY, typename BEFORE>
static void reorder(std::vector<DRAW_ENTRY> *list, const std::vector<KEY> &keys, BEFORE before) {
    std::vector<uint32_t> order(list->size());
    for (uint32_t i = 0; i < order.size(); i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return before(keys[a], keys[b]); });
    std::vector<DRAW_ENTRY> sorted;
    sorted.reserve(list->capacity());
    for (uint32_t i : order) sorted.push_back((*list)[i]);
    list->swap(sorted);
}

void sort_draw_list(std::vector<DRAW_ENTRY> *list, int32_t mode, const CAMERA3D *camera) {
    if (list->size() < 2) return;
    if (mode >= SORT_FAR_TO_NEAR && mode <= SORT_NEAR_TO_FAR_Z) {
        // A camera stores its eye negated; distances are measured from the eye itself.
        const VEC3 eye = camera ? VEC3{-camera->position.x, -camera->position.y, -camera->position.z} : VEC3{};
        std::vector<float> keys(list->size());
        for (size_t i = 0; i < keys.size(); i++) keys[i] = sort_distance(mode, eye, (*list)[i]);
        if (mode == SORT_FAR_TO_NEAR || mode == SORT_FAR_TO_NEAR_Z)
            reorder(list, keys, [](float a, float b) { return a > b; });
        else
            reorder(list, keys, [](float a, float b) { return a < b; });
    } else if (mode == SORT_BY_PROGRAM || mode == SORT_BY_MATERIAL) {
        std::vector<uintptr_t> keys(list->size());
        for (size_t i = 0; i < keys.size(); i++) {
            const DRAW_ENTRY &entry = (*list)[i];
            keys[i] = mode == SORT_BY_PROGRAM ? (uintptr_t)entry.program : (uintptr_t)entry.part->material;
        }
        reorder(list, keys, [](uintptr_t a, uintptr_t b) { return a < b; });
    }
}
