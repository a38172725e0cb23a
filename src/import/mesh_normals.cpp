/*
 * Generates normals for a triangle list by summing face normals around each point. Face normals
 * and corner angles come first, then corners are welded by coordinates and sorted by place, so
 * that each place can be handled alone. There the corners are split into groups by face direction,
 * and each group's weighted sum becomes one normal. Zero vectors stand for "no direction"
 * throughout, which lets faces without area pass through every step without special handling.
 */
#include "import/mesh_normals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace {

struct VEC {
    double x = 0, y = 0, z = 0;
};
VEC operator-(VEC a, VEC b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(VEC a, VEC b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
VEC cross(VEC a, VEC b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(VEC a) { return std::sqrt(dot(a, a)); }
VEC scaled(VEC a, double s) { return {a.x * s, a.y * s, a.z * s}; }
// A unit vector, or zero for none (no length, or not finite).
VEC unit(VEC a) {
    const double l = length(a);
    // A NaN length fails l > 0 and an infinite one fails isfinite, so bad coordinates end here as
    // the zero vector instead of spreading into the sums.
    return l > 0 && std::isfinite(l) ? scaled(a, 1 / l) : VEC{};
}

using POSITION_KEY = std::array<uint32_t, 3>;
struct KEY_HASH {
    size_t operator()(const POSITION_KEY &k) const {
        return (k[0] * 73856093u) ^ (k[1] * 19349663u) ^ (k[2] * 83492791u);
    }
};

// Comparing bit patterns rather than floats lets a NaN coordinate match itself as a map key.
// Values that differ even in the last bit remain separate places.
uint32_t bits(float f) {
    if (f == 0) f = 0; // -0 and 0 are one place
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

constexpr uint32_t NO_POSITION = UINT32_MAX;

// One number per distinct place: equal coordinates share it; an out-of-range position has none.
std::vector<uint32_t> weld_positions(const float *positions, size_t position_count, const uint32_t *corners,
                                     size_t corner_count, uint32_t &places) {
    std::unordered_map<POSITION_KEY, uint32_t, KEY_HASH> place_of;
    std::vector<uint32_t> place(corner_count, NO_POSITION);
    for (size_t c = 0; c < corner_count; c++) {
        if (corners[c] >= position_count) continue;
        const float *p = positions + 3 * (size_t)corners[c];
        // emplace keeps an existing entry, so the size passed in becomes the number only of a new
        // place. Corners at A, B, A get 0, 1, 0, and the numbers stay dense.
        place[c] =
            place_of.emplace(POSITION_KEY{bits(p[0]), bits(p[1]), bits(p[2])}, (uint32_t)place_of.size()).first->second;
    }
    places = (uint32_t)place_of.size();
    return place;
}

VEC position_at(const float *positions, size_t position_count, uint32_t index) {
    // NaN runs through the cross product and makes unit() return zero, so a face with a bad index
    // counts as one without area.
    if (index >= position_count) return {NAN, NAN, NAN};
    const float *p = positions + 3 * (size_t)index;
    return {p[0], p[1], p[2]};
}

} // namespace

GENERATED_NORMALS generate_normals(const float *positions, size_t position_count, const uint32_t *corners,
                                   size_t corner_count) {
    // An incomplete last triangle is dropped: 7 corners are handled as 6, and the result numbers
    // 6.
    corner_count -= corner_count % 3;
    GENERATED_NORMALS result;
    result.corner_normals.assign(corner_count, 0);

    // Each corner's face normal (unit, or zero for a face without area) and its weight, the angle there.
    std::vector<VEC> face_normal(corner_count / 3);
    std::vector<double> angle(corner_count, 0.0);
    for (size_t f = 0; f < corner_count / 3; f++) {
        const VEC p[3] = {position_at(positions, position_count, corners[3 * f]),
                          position_at(positions, position_count, corners[3 * f + 1]),
                          position_at(positions, position_count, corners[3 * f + 2])};
        face_normal[f] = unit(cross(p[1] - p[0], p[2] - p[0]));
        for (int i = 0; i < 3; i++) {
            const VEC a = unit(p[(i + 1) % 3] - p[i]), b = unit(p[(i + 2) % 3] - p[i]);
            // Rounding can push the dot product slightly past 1, where acos would return NaN,
            // hence the clamp.
            angle[3 * f + i] = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(a, b))));
        }
    }

    // The corners at each place, grouped by place in counting-sort order.
    uint32_t places = 0;
    const std::vector<uint32_t> place = weld_positions(positions, position_count, corners, corner_count, places);
    // Counts are stored one slot up so that the running sum turns them into start offsets: places
    // with 2, 1 and 3 corners give 0, 2, 3, 6. Place p then owns first[p] up to first[p + 1].
    std::vector<size_t> first(places + 1, 0);
    for (uint32_t p : place)
        if (p != NO_POSITION) first[p + 1]++;
    for (uint32_t p = 0; p < places; p++) first[p + 1] += first[p];
    // fill is a copy that advances as corners are placed, because first is still needed for the
    // ranges below.
    std::vector<size_t> at_place(first[places]), fill(first.begin(), first.end() - 1);
    for (size_t c = 0; c < corner_count; c++)
        if (place[c] != NO_POSITION) at_place[fill[place[c]]++] = c;

    // At each place, corners join the first group whose leading face turns less than the sharp
    // angle from theirs; each group is one normal.
    const double sharp = std::cos(SHARP_ANGLE_DEGREES * M_PI / 180.0);
    std::vector<VEC> sums;
    struct GROUP {
        VEC leading;
        uint32_t normal;
    };
    std::vector<GROUP> groups;
    for (uint32_t p = 0; p < places; p++) {
        groups.clear();
        for (size_t i = first[p]; i < first[p + 1]; i++) {
            const size_t c = at_place[i];
            const VEC n = face_normal[c / 3];
            // A face without area has no direction to compare, so it joins the first group there
            // is and adds nothing to its sum.
            const bool flat = dot(n, n) == 0;
            GROUP *joined = nullptr;
            for (GROUP &g : groups)
                if (flat || dot(g.leading, g.leading) == 0 || dot(g.leading, n) >= sharp) {
                    joined = &g;
                    break;
                }
            if (!joined) {
                groups.push_back({n, (uint32_t)sums.size()});
                sums.push_back({});
                // The pointer is taken after push_back, which may move the groups.
                joined = &groups.back();
            } else if (dot(joined->leading, joined->leading) == 0) {
                // A group opened by a face without area takes its direction from the next corner
                // to join, so later faces are tested against a real one.
                joined->leading = n;
            }
            VEC &sum = sums[joined->normal];
            // Weighting by angle makes a flat square corner cut by the diagonal add 45 + 45
            // degrees, as much as the uncut 90.
            sum = {sum.x + n.x * angle[c], sum.y + n.y * angle[c], sum.z + n.z * angle[c]};
            result.corner_normals[c] = joined->normal;
        }
    }
    // Corners without a position share one more normal.
    for (size_t c = 0; c < corner_count; c++)
        if (place[c] == NO_POSITION) result.corner_normals[c] = (uint32_t)sums.size();
    // The entry is pushed only after the loop above has handed out sums.size() as its number, so
    // the two agree.
    const bool unplaced = std::find(place.begin(), place.end(), NO_POSITION) != place.end();
    if (unplaced) sums.push_back({});

    result.normals.reserve(3 * sums.size());
    for (const VEC &sum : sums) {
        VEC n = unit(sum);
        if (dot(n, n) == 0) n = {0, 0, 1};
        result.normals.insert(result.normals.end(), {(float)n.x, (float)n.y, (float)n.z});
    }
    return result;
}
