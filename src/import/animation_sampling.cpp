/*
 * Evaluates animation curves at given times and picks the uniform times to evaluate them at.
 * sample_curve limits the keys to those with values, finds the interval around the time, and
 * copies, blends, or hands over to sample_cubic, falling back to a linear blend when that reports
 * missing tangents. choose_sample_times tries a range of interval counts and keeps the one whose
 * grid passes closest to the keys. The arithmetic runs in double and is narrowed to float for the
 * results.
 */
#include "import/animation_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The value numbers of key k, or null when the curve lacks them.
const float *key_value(const ANIMATION_CURVE &curve, size_t k) {
    const size_t first = k * curve.width;
    return first + curve.width <= curve.values.size() ? &curve.values[first] : nullptr;
}

// Null when the key's tangents are not all there. The width test comes first because a zero width
// would otherwise pass the size check on an empty vector.
const float *key_tangent(const std::vector<float> &tangents, size_t width, size_t k) {
    const size_t first = k * width;
    return width > 0 && first + width <= tangents.size() ? &tangents[first] : nullptr;
}

// Clamping to the last entry is what lets a single entry serve every key: with one entry, key 3
// reads index 0.
INTERPOLATION interpolation_of(const ANIMATION_CURVE &curve, size_t k) {
    if (curve.interpolations.empty()) return INTERPOLATION::LINEAR;
    return curve.interpolations[std::min(k, curve.interpolations.size() - 1)];
}

void copy_value(const ANIMATION_CURVE &curve, const float *value, float *out) {
    if (value)
        std::memcpy(out, value, curve.width * sizeof(float));
    else
        std::fill(out, out + curve.width, 0.0f);
}

void normalise(float *q) {
    const double length =
        std::sqrt((double)q[0] * q[0] + (double)q[1] * q[1] + (double)q[2] * q[2] + (double)q[3] * q[3]);
    // A zero quaternion has no direction and stays zero instead of becoming NaN.
    if (length > 0)
        for (int i = 0; i < 4; i++) q[i] = (float)(q[i] / length);
}

// Along the shorter arc; nearly equal rotations interpolate linearly, where the sine vanishes.
void slerp(const float *a, const float *b, double s, float *out) {
    double dot = (double)a[0] * b[0] + (double)a[1] * b[1] + (double)a[2] * b[2] + (double)a[3] * b[3];
    // q and -q are the same rotation, so a negative dot flips the second one to take the shorter
    // way round.
    const double sign = dot < 0 ? -1 : 1;
    dot *= sign;
    double wa = 1 - s, wb = s * sign;
    // A dot of 0.9995 is an angle of about 1.8 degrees. Above it the linear weights are kept, and
    // the final normalise restores unit length.
    if (dot < 0.9995) {
        const double angle = std::acos(std::min(dot, 1.0)), sine = std::sin(angle);
        wa = std::sin((1 - s) * angle) / sine;
        wb = std::sin(s * angle) / sine * sign;
    }
    for (int i = 0; i < 4; i++) out[i] = (float)(wa * a[i] + wb * b[i]);
    normalise(out);
}

double cubic_bezier(double p0, double c0, double c1, double p1, double s) {
    const double r = 1 - s;
    return r * r * r * p0 + 3 * r * r * s * c0 + 3 * r * s * s * c1 + s * s * s * p1;
}

// The parameter where the curve's time reaches t; control times are kept inside the interval so
// that time grows along the curve, and bisection finds it to single precision.
double bezier_parameter(double t0, double c0, double c1, double t1, double t) {
    // std::clamp needs t0 <= t1, which sample_curve ensures by handling intervals without a
    // positive span itself.
    c0 = std::clamp(c0, t0, t1);
    c1 = std::clamp(c1, t0, t1);
    double low = 0, high = 1;
    // Forty halvings narrow the parameter to 2^-40, about 1e-12.
    for (int i = 0; i < 40; i++) {
        const double mid = (low + high) / 2;
        (cubic_bezier(t0, c0, c1, t1, mid) < t ? low : high) = mid;
    }
    return (low + high) / 2;
}

// At s = 0.5 the weights are 0.5 for each value, 0.125 for m0 and -0.125 for m1; at 0 and 1 the
// result is exactly p0 and p1.
double hermite(double p0, double m0, double p1, double m1, double s) {
    const double s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * m0 + (-2 * s3 + 3 * s2) * p1 + (s3 - s2) * m1;
}

// One cubic segment from key k to key k + 1; false when the tangents are missing.
bool sample_cubic(const ANIMATION_CURVE &curve, INTERPOLATION kind, size_t k, const float *a, const float *b,
                  double time, float *out) {
    const size_t width = curve.width, tw = curve.tangent_width;
    // Any other tangent width counts as missing tangents, and the caller then interpolates
    // linearly.
    if (tw != width && tw != 2 * width) return false;
    // The segment is shaped by the tangent leaving its first key and the one arriving at its
    // second.
    const float *leaving = key_tangent(curve.out_tangents, tw, k);
    const float *arriving = key_tangent(curve.in_tangents, tw, k + 1);
    if (!leaving || !arriving) return false;
    const double t0 = curve.times[k], t1 = curve.times[k + 1], span = t1 - t0;
    const double s = (time - t0) / span;
    const bool pairs = tw == 2 * width;
    for (size_t c = 0; c < width; c++) {
        // Pairs are stored as time, value for each component, so component 2 has its time at index
        // 4 and its value at 5.
        const double out_value = pairs ? leaving[2 * c + 1] : leaving[c];
        const double in_value = pairs ? arriving[2 * c + 1] : arriving[c];
        if (kind == INTERPOLATION::BEZIER) {
            // Without control times s serves directly: control times at thirds of the interval
            // make time linear in the parameter.
            const double u = pairs ? bezier_parameter(t0, leaving[2 * c], arriving[2 * c], t1, time) : s;
            out[c] = (float)cubic_bezier(a[c], out_value, in_value, b[c], u);
        } else {
            // Turns a slope per second into one over the interval: 2 per second across 0.5 seconds
            // becomes 1.
            const double scale = kind == INTERPOLATION::CUBICSPLINE ? span : 1;
            out[c] = (float)hermite(a[c], out_value * scale, b[c], in_value * scale, s);
        }
    }
    // Components were interpolated independently, which does not preserve a quaternion's unit
    // length.
    if (curve.quaternion && width == 4) normalise(out);
    return true;
}

} // namespace

void sample_curve(const ANIMATION_CURVE &curve, float time, float *out) {
    // Only complete keys count: 5 times with 12 values of width 3 leave 4 keys. The key lookups
    // below stay within this number.
    const size_t keys = curve.width ? std::min(curve.times.size(), curve.values.size() / curve.width) : 0;
    if (keys == 0) return copy_value(curve, nullptr, out);
    // Written as a negation so that a NaN time also takes the first key.
    if (!(time > curve.times[0])) return copy_value(curve, key_value(curve, 0), out);
    if (time >= curve.times[keys - 1]) return copy_value(curve, key_value(curve, keys - 1), out);
    const auto last = curve.times.begin() + (ptrdiff_t)keys;
    // Finds the last key at or before time; the two tests above guarantee that key k + 1 exists.
    // With repeated times 0, 1, 1, 2, time 1 gives k = 2, so the later of the two equal keys wins.
    const size_t k = (size_t)(std::upper_bound(curve.times.begin(), last, time) - curve.times.begin()) - 1;
    const float *a = key_value(curve, k), *b = key_value(curve, k + 1);
    const INTERPOLATION kind = interpolation_of(curve, k);
    const double span = (double)curve.times[k + 1] - curve.times[k];
    if (kind == INTERPOLATION::STEP || !(span > 0)) return copy_value(curve, a, out);
    if (kind != INTERPOLATION::LINEAR && sample_cubic(curve, kind, k, a, b, time, out)) return;
    const double s = (time - curve.times[k]) / span;
    if (curve.quaternion && curve.width == 4) return slerp(a, b, s, out);
    for (size_t c = 0; c < curve.width; c++) out[c] = (float)(a[c] + (b[c] - (double)a[c]) * s);
}

// Names are compared exactly, case included. An unknown name leaves interpolation untouched, so a
// caller's default survives.
bool interpolation_from_name(const char *name, INTERPOLATION &interpolation) {
    static const struct {
        const char *name;
        INTERPOLATION kind;
    } names[] = {{"STEP", INTERPOLATION::STEP},       {"CONSTANT", INTERPOLATION::STEP},
                 {"LINEAR", INTERPOLATION::LINEAR},   {"BEZIER", INTERPOLATION::BEZIER},
                 {"HERMITE", INTERPOLATION::HERMITE}, {"CUBICSPLINE", INTERPOLATION::CUBICSPLINE}};
    for (const auto &entry : names)
        if (std::strcmp(name, entry.name) == 0) {
            interpolation = entry.kind;
            return true;
        }
    return false;
}

namespace {

constexpr double MIN_RATE = 30, MAX_RATE = 60; // samples per second of animation time
constexpr size_t MAX_CANDIDATES = 1024;        // interval counts tried
constexpr size_t MAX_TRIALS = 1u << 21;        // key checks over all candidates

// How far the worst key lies from its nearest sample, in sample intervals.
double worst_miss(const std::vector<double> &keys, double start, double duration, size_t intervals) {
    double worst = 0;
    for (double key : keys) {
        // A key at 0.25 of a one-second animation falls at position 7.5 with 30 intervals, a miss
        // of 0.5, and at 8 with 32, a miss of 0.
        const double position = (key - start) / duration * (double)intervals;
        worst = std::max(worst, std::fabs(position - std::round(position)));
    }
    return worst;
}

} // namespace

std::vector<float> choose_sample_times(const std::vector<float> &key_times, float start, float end,
                                       size_t max_samples) {
    const double duration = (double)end - start;
    if (!(duration > 0) || !std::isfinite(duration)) return {start};
    // Counts intervals, one fewer than samples, and never drops below one interval.
    const size_t most = std::max<size_t>(max_samples, 2) - 1;
    // Two seconds allow 60 to 120 intervals. The limit is applied while still in double, because
    // converting an oversized double to size_t is undefined. For 0.01 seconds low is 1 and high 0,
    // which the lines below raise to 1.
    size_t low = (size_t)std::min<double>(std::ceil(duration * MIN_RATE), (double)most);
    size_t high = (size_t)std::min<double>(std::floor(duration * MAX_RATE), (double)most);
    low = std::max<size_t>(low, 1);
    high = std::max(high, low);

    std::vector<double> keys;
    // Keys on or outside the ends are left out: start and end are always sampled exactly.
    for (float t : key_times)
        if (t > start && t < end) keys.push_back(t);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    // A very long key list is judged by an even selection of its keys.
    const size_t candidates = std::min(high - low + 1, MAX_CANDIDATES);
    if (!keys.empty() && keys.size() * candidates > MAX_TRIALS) {
        // With 1024 candidates this keeps 2048 keys, taken at even steps through the sorted list.
        const size_t keep = std::max<size_t>(MAX_TRIALS / candidates, 1);
        std::vector<double> chosen;
        for (size_t i = 0; i < keep; i++) chosen.push_back(keys[i * keys.size() / keep]);
        keys.swap(chosen);
    }
    size_t best = low;
    // Above the largest possible miss of 0.5, so the first candidate is always accepted.
    double best_miss = 2;
    for (size_t i = 0; i < candidates; i++) {
        // When every count cannot be tried, the candidates are spread evenly from low to high,
        // both included.
        const size_t intervals = candidates == high - low + 1 ? low + i : low + i * (high - low) / (candidates - 1);
        const double miss = worst_miss(keys, start, duration, intervals);
        // Counts rise, so demanding a real improvement keeps the smaller of two equally good ones.
        if (miss < best_miss - 1e-6) best = intervals, best_miss = miss;
        if (miss < 1e-3) break; // on the keys, as exactly as single precision shows them
    }
    std::vector<float> times(best + 1);
    // Each time is computed from its index rather than by adding steps, so rounding does not build
    // up; the last is then set to end exactly.
    for (size_t i = 0; i <= best; i++) times[i] = (float)(start + duration * (double)i / (double)best);
    times[best] = end;
    return times;
}

float player_step(float duration, float steps_per_second) {
    if (!(duration > 0) || !(steps_per_second > 0)) return 0;
    // Two seconds at 60 steps per second give 1/120, so 120 steps cover one loop.
    return (float)(1.0 / ((double)duration * steps_per_second));
}
