// Morph targets blended on the CPU by weights an animation drives. A morph keeps, per vertex of
// its mesh, the base position and normal and one position and normal per target; the weights
// are a track of one weight per target for each keyframe of the model's player. The blend is
// base × b + Σ w × target, with b = 1 − Σ w for a normalised morph (targets are whole shapes)
// and b = 1 for a relative one (targets are deltas, or shapes added to the base).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct MODEL3D;

struct MORPH {
    bool normalized = false;
    bool normals = false; // targets carry normals; the blend leaves normals alone otherwise
    uint32_t vertex_count = 0;
    uint32_t target_count = 0;
    std::vector<float> base;    // 6 per vertex: position, normal
    std::vector<float> targets; // 6 per target per vertex: vertex 0's targets, then vertex 1's
    std::vector<float> weights; // target_count per keyframe
    std::vector<float> blended; // the weights the vertices hold now (the importer's static ones)
};

// Blends the mesh's morph at the weights of keyframe k when they differ from the blended ones:
// into the bind vertices of a skinned mesh with a skeleton (which the caller then skins or
// copies), else into the drawable vertices, marked for upload. True when it rewrote vertices.
bool morph_blend(MODEL3D *model, int32_t keyframe);

// Rows of width numbers picked by origins (row origins[i] becomes row i); a row the numbers do not
// hold reads as zeros. Importers use it to follow vertices that are split, merged or cut apart.
std::vector<float> gather_rows(const std::vector<float> &rows, size_t width, const std::vector<uint32_t> &origins);
