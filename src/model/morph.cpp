/*
 * Blends a mesh's base shape with its targets and rewrites the vertices only when the weights
 * change. morph_blend picks the keyframe's row of weights, returns early if it equals the row in
 * blended, and otherwise stores it there before computing. gather_rows is independent of this and
 * works on any flat table of fixed-width rows.
 */
#include "model/morph.h"

#include <algorithm>
#include <cmath>

#include "model/model.h"

bool morph_blend(MODEL3D *model, int32_t keyframe) {
    MESH *mesh = model->mesh;
    MORPH *morph = mesh ? mesh->morph : nullptr;
    if (!morph || morph->target_count == 0) return false;
    const size_t targets = morph->target_count, keyframes = morph->weights.size() / targets;
    if (keyframes == 0) return false;
    // The keyframe is clamped to the rows present: with 2 targets and 6 weights, keyframe 5
    // becomes row 2, starting at weight 4.
    const float *weights = &morph->weights[std::min((size_t)std::max(keyframe, 0), keyframes - 1) * targets];
    if (morph->blended.size() == targets && std::equal(weights, weights + targets, morph->blended.begin()))
        return false;
    morph->blended.assign(weights, weights + targets);

    const bool into_bind = mesh->skinned && model->skeleton;
    VERTEXBUFFER &out = into_bind ? mesh->bind_vertices : mesh->drawable_vertices;
    // The smallest of the four sizes, so no vertex reads or writes past a shorter array.
    const size_t count = std::min({(size_t)out.count, (size_t)morph->vertex_count, morph->base.size() / 6,
                                   morph->targets.size() / (6 * targets)});
    // Normalised weights 0.25 and 0.5 leave 0.25 for the base.
    double base_weight = 1;
    if (morph->normalized)
        for (size_t t = 0; t < targets; t++) base_weight -= weights[t];
    for (size_t v = 0; v < count; v++) {
        double sum[6];
        for (int i = 0; i < 6; i++) sum[i] = base_weight * morph->base[v * 6 + i];
        for (size_t t = 0; t < targets; t++) {
            if (weights[t] == 0) continue;
            const float *shape = &morph->targets[(v * targets + t) * 6];
            for (int i = 0; i < 6; i++) sum[i] += (double)weights[t] * shape[i];
        }
        VERTEX &vertex = out.data[v];
        for (int i = 0; i < 3; i++) vertex.position[i] = (float)sum[i];
        if (!morph->normals) continue;
        const double length = std::sqrt(sum[3] * sum[3] + sum[4] * sum[4] + sum[5] * sum[5]);
        // A sum of zero length has no direction, so the vertex keeps its previous normal.
        if (length > 0)
            for (int i = 0; i < 3; i++) vertex.normal[i] = (float)(sum[3 + i] / length);
    }
    // Bind vertices are not drawn directly: refresh_pose marks the drawable buffer after skinning
    // or copying them.
    if (!into_bind) {
        mesh->bounds_stale = true;
        mesh->drawable_vertices.upload_pending = true;
    }
    return true;
}

std::vector<float> gather_rows(const std::vector<float> &rows, size_t width, const std::vector<uint32_t> &origins) {
    std::vector<float> out(origins.size() * width, 0.0f);
    // With width 6 and 12 numbers, origin 1 ends at 12 and is copied; origin 2 would end at 18 and
    // stays zeros.
    for (size_t i = 0; i < origins.size(); i++)
        if (((size_t)origins[i] + 1) * width <= rows.size())
            std::copy_n(&rows[(size_t)origins[i] * width], width, &out[i * width]);
    return out;
}
