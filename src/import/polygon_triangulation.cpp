/*
 * Turns a 3D face into triangle indices by flattening it to two dimensions and cutting it there.
 * The outer loop fixes the plane and the winding; holes are turned the opposite way and spliced
 * into the outer ring one at a time, which leaves a single ring for ear clipping. Indices keep
 * referring to the caller's points throughout, since flattening preserves their order. Whenever a
 * stage gives up, its partial work is dropped and the outer loop's fan is returned, without the
 * holes.
 */
#include "import/polygon_triangulation.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

struct POINT2 {
    double u, v;
};

// Twice the signed area of triangle o, a, b: positive when it turns counter-clockwise. (0,0),
// (1,0), (0,1) gives 1. The side and turn tests below rest on this sign.
double cross(POINT2 o, POINT2 a, POINT2 b) { return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u); }

std::vector<uint32_t> fan(size_t corners) {
    std::vector<uint32_t> triangles;
    // Writing i + 1 < corners instead of i < corners - 1 avoids unsigned wrap at zero corners.
    // Four corners give 0 1 2 and 0 2 3; fewer than three give nothing.
    for (size_t i = 1; i + 1 < corners; i++) triangles.insert(triangles.end(), {0, (uint32_t)i, (uint32_t)(i + 1)});
    return triangles;
}

// The points in the face's plane, seen from the side the outer loop winds counter-clockwise on.
bool project(const std::vector<float> &points, size_t outer, std::vector<POINT2> &flat) {
    double n[3] = {0, 0, 0}; // Newell's normal of the outer loop
    for (size_t i = 0; i < outer; i++) {
        const float *a = &points[3 * i], *b = &points[3 * ((i + 1) % outer)];
        n[0] += ((double)a[1] - b[1]) * ((double)a[2] + b[2]);
        n[1] += ((double)a[2] - b[2]) * ((double)a[0] + b[0]);
        n[2] += ((double)a[0] - b[0]) * ((double)a[1] + b[1]);
    }
    if (!std::isfinite(n[0] + n[1] + n[2])) return false;
    // Dropping the axis where the normal is largest keeps the flattened face as wide as possible
    // and never edge-on.
    const int drop = std::fabs(n[0]) > std::fabs(n[1]) ? (std::fabs(n[0]) > std::fabs(n[2]) ? 0 : 2)
                                                       : (std::fabs(n[1]) > std::fabs(n[2]) ? 1 : 2);
    // A zero normal means the outer loop encloses no net area, as when its corners lie on one
    // line, so there is no plane to flatten into.
    if (n[drop] == 0) return false;
    // The two kept axes follow in cyclic order, which preserves the winding for a positive
    // component; a negative one needs the swap. A normal of (0, 0, -2) drops z and uses u = y, v =
    // x, so the loop still comes out counter-clockwise.
    int u = (drop + 1) % 3, v = (drop + 2) % 3;
    if (n[drop] < 0) std::swap(u, v);
    flat.resize(points.size() / 3);
    for (size_t i = 0; i < flat.size(); i++) flat[i] = {points[3 * i + u], points[3 * i + v]};
    return true;
}

// Straight corners give zero and are accepted, so extra points along an edge do not force ear
// clipping.
bool convex(const std::vector<POINT2> &p, size_t corners) {
    for (size_t i = 0; i < corners; i++)
        if (cross(p[i], p[(i + 1) % corners], p[(i + 2) % corners]) < 0) return false;
    return true;
}

double signed_area(const std::vector<POINT2> &p, const std::vector<uint32_t> &loop) {
    double area = 0;
    for (size_t i = 0; i < loop.size(); i++) {
        const POINT2 a = p[loop[i]], b = p[loop[(i + 1) % loop.size()]];
        area += a.u * b.v - b.u * a.v;
    }
    return area / 2;
}

// Segments ab and cd cross at a point inside both (touching at an end does not count).
bool segments_cross(POINT2 a, POINT2 b, POINT2 c, POINT2 d) {
    // Each pair tells on which sides of one segment the other's ends lie. Both pairs must differ
    // strictly in sign, so a bridge is not blocked by the edges that meet at its own ends.
    const double d1 = cross(a, b, c), d2 = cross(a, b, d), d3 = cross(c, d, a), d4 = cross(c, d, b);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Joins a hole (clockwise) into the ring at the ring corner nearest its rightmost corner whose
// bridge crosses no edge of the ring or of the holes still to come.
bool bridge(const std::vector<POINT2> &p, std::vector<uint32_t> &ring, const std::vector<uint32_t> &hole,
            const std::vector<std::vector<uint32_t>> &others) {
    size_t h = 0;
    for (size_t i = 1; i < hole.size(); i++)
        if (p[hole[i]].u > p[hole[h]].u) h = i;
    const POINT2 from = p[hole[h]];
    const auto crosses_loop = [&](const std::vector<uint32_t> &loop, POINT2 to) {
        for (size_t i = 0; i < loop.size(); i++)
            if (segments_cross(from, to, p[loop[i]], p[loop[(i + 1) % loop.size()]])) return true;
        return false;
    };
    // The ring's size stands for "no corner found yet".
    size_t best = ring.size();
    double best_distance = INFINITY;
    for (size_t r = 0; r < ring.size(); r++) {
        const POINT2 to = p[ring[r]];
        const double distance = (to.u - from.u) * (to.u - from.u) + (to.v - from.v) * (to.v - from.v);
        // The distance is tested first because it is cheap and spares the edge scans; at equal
        // distance the earlier ring corner stays.
        if (distance >= best_distance || crosses_loop(ring, to) || crosses_loop(hole, to)) continue;
        if (std::any_of(others.begin(), others.end(),
                        [&](const std::vector<uint32_t> &o) { return crosses_loop(o, to); }))
            continue;
        best = r;
        best_distance = distance;
    }
    if (best == ring.size()) return false;
    std::vector<uint32_t> joined(ring.begin(), ring.begin() + (ptrdiff_t)best + 1);
    // The inclusive bound walks the hole all the way back to its starting corner, and the ring's
    // corner is repeated after it, so the bridge is travelled both ways. Ring 0 1 2 3 joined at 2
    // to hole 7 6 5 4 at 6 becomes 0 1 2 6 5 4 7 6 2 3: 4 + 4 + 2 corners.
    for (size_t i = 0; i <= hole.size(); i++) joined.push_back(hole[(h + i) % hole.size()]);
    joined.insert(joined.end(), ring.begin() + (ptrdiff_t)best, ring.end());
    ring.swap(joined);
    return true;
}

// Expects a counter-clockwise triangle; points on an edge do not count as inside.
bool inside_triangle(POINT2 p, POINT2 a, POINT2 b, POINT2 c) {
    return cross(a, b, p) > 0 && cross(b, c, p) > 0 && cross(c, a, p) > 0;
}

// Ear clipping of a counter-clockwise ring; false when no ear is left before the end.
bool clip_ears(const std::vector<POINT2> &p, std::vector<uint32_t> ring, std::vector<uint32_t> &triangles) {
    while (ring.size() > 3) {
        const size_t n = ring.size();
        bool clipped = false;
        for (size_t i = 0; i < n && !clipped; i++) {
            const uint32_t a = ring[(i + n - 1) % n], b = ring[i], c = ring[(i + 1) % n];
            // Reflex and straight corners cannot be ears.
            if (cross(p[a], p[b], p[c]) <= 0) continue;
            bool ear = true;
            for (size_t k = 0; k < n && ear; k++) {
                const uint32_t q = ring[k];
                // Bridges repeat corners: a corner at the ear's own places does not block it.
                const auto same = [&](uint32_t x) { return p[q].u == p[x].u && p[q].v == p[x].v; };
                if (same(a) || same(b) || same(c)) continue;
                ear = !inside_triangle(p[q], p[a], p[b], p[c]);
            }
            if (!ear) continue;
            triangles.insert(triangles.end(), {a, b, c});
            ring.erase(ring.begin() + (ptrdiff_t)i);
            clipped = true;
        }
        if (!clipped) return false;
    }
    // The last three corners are emitted untested, so a ring of n corners gives n - 2 triangles.
    if (ring.size() == 3) triangles.insert(triangles.end(), {ring[0], ring[1], ring[2]});
    return true;
}

} // namespace

std::vector<uint32_t> triangulate_polygon(const std::vector<float> &points, const std::vector<size_t> &loops) {
    // Limiting the count to the points present keeps even the fan within the array: loops {5} with
    // four points gives outer = 4, and the total of 5 then selects the fan of four.
    const size_t outer = loops.empty() ? 0 : std::min(loops[0], points.size() / 3);
    const size_t total = std::accumulate(loops.begin(), loops.end(), (size_t)0);
    std::vector<POINT2> flat;
    if (outer < 3 || total > points.size() / 3 || total > MAX_CLIPPED_CORNERS || !project(points, outer, flat))
        return fan(outer);
    if (loops.size() == 1 && convex(flat, outer)) return fan(outer);

    std::vector<uint32_t> ring(outer);
    std::iota(ring.begin(), ring.end(), 0u);
    std::vector<std::vector<uint32_t>> holes;
    // The offset advances by the current loop before l moves on, also when a short hole is
    // skipped. With loops {4, 2, 3} the last hole starts at 4 + 2 = 6.
    for (size_t l = 1, first = outer; l < loops.size(); first += loops[l], l++) {
        if (loops[l] < 3) continue;
        std::vector<uint32_t> &hole = holes.emplace_back(loops[l]);
        std::iota(hole.begin(), hole.end(), (uint32_t)first);
        if (signed_area(flat, hole) > 0) std::reverse(hole.begin(), hole.end()); // holes wind clockwise
    }
    // Holes reaching furthest right first, so that later bridges see the earlier ones in the ring.
    std::sort(holes.begin(), holes.end(), [&](const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
        const auto right = [&](const std::vector<uint32_t> &h) {
            double u = -INFINITY;
            for (uint32_t i : h) u = std::max(u, flat[i].u);
            return u;
        };
        return right(a) > right(b);
    });
    for (size_t i = 0; i < holes.size(); i++) {
        const std::vector<std::vector<uint32_t>> later(holes.begin() + (ptrdiff_t)i + 1, holes.end());
        if (!bridge(flat, ring, holes[i], later)) return fan(outer);
    }
    std::vector<uint32_t> triangles;
    if (!clip_ears(flat, ring, triangles)) return fan(outer);
    return triangles;
}
