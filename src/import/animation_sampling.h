// Sampling of animation curves for the importers, and the choice of the times an animation is
// sampled at for the engine's player.
//
// The engine's player shows keyframes without interpolation: n keyframes evenly spread over one
// loop, keyframe i shown from i/(n-1) of the loop on. An importer therefore samples every curve of
// an animation at the same uniform times (choose_sample_times), builds one keyframe per time, and
// sets the player's step with player_step so that one loop lasts the animation's own duration.
//
// A curve is format-neutral: ascending key times, values of any width per key, and per key the
// interpolation of the interval that starts at that key. Nothing here knows a document format;
// COLLADA and glTF importers both fill curves from their own arrays.
//
// Contract:
// - sample_curve writes curve.width numbers. Before the first key it gives the first key's value,
//   after the last key the last one's. Keys beyond those the values fill are left out; a curve
//   left without keys gives zeros. It never reads outside the curve's arrays.
// - STEP holds the key's value until the next key. LINEAR interpolates (for a quaternion curve,
//   spherical interpolation along the shorter arc). BEZIER uses the keys' out and in tangents as
//   control points: tangent_width == width gives control values only (the control times lie at a
//   third of the interval); tangent_width == 2 × width gives (time, value) pairs per component, the
//   curve's parameter found where its time equals the sample time. HERMITE uses the tangents as
//   slopes over the whole interval (COLLADA's form); CUBICSPLINE as slopes per second of time
//   (glTF's form, scaled by the interval's length). With 2 × width tangents, HERMITE and
//   CUBICSPLINE take the value member of each pair. A cubic segment lacking its tangents is linear.
// - Angles are plain numbers: a key of 0 and one of 360 degrees give every angle between.
// - quaternion curves (width 4, x y z w) come out normalised.
#pragma once
#include <cstddef>
#include <vector>

enum class INTERPOLATION {
    STEP,
    LINEAR,
    BEZIER,
    HERMITE,
    CUBICSPLINE
};

struct ANIMATION_CURVE {
    std::vector<float> times;  // ascending, one per key
    std::vector<float> values; // width numbers per key
    size_t width = 1;
    // One per key, or a single entry for every key; none means LINEAR.
    std::vector<INTERPOLATION> interpolations;
    // tangent_width numbers per key (width or 2 × width); used by the cubic interpolations.
    std::vector<float> in_tangents, out_tangents;
    size_t tangent_width = 0;
    bool quaternion = false;
};

// The curve's value at time into out (curve.width numbers).
void sample_curve(const ANIMATION_CURVE &curve, float time, float *out);

// The interpolation a name gives ("STEP", "LINEAR", "BEZIER", "HERMITE", "CUBICSPLINE", and the
// schema's "CONSTANT" for STEP); false for a name it does not know.
bool interpolation_from_name(const char *name, INTERPOLATION &interpolation);

// Uniform times from start to end inclusive (times[0] == start, times.back() == end), between 30
// and 60 per second, the count chosen so that the given key times fall on sample times as exactly
// as a uniform spacing allows (the fewest samples among equally good counts). One time when end is
// not after start. No more than max_samples times (at least 2 when end > start): a long
// animation is then sampled more sparsely.
std::vector<float> choose_sample_times(const std::vector<float> &key_times, float start, float end, size_t max_samples);

// The player's step (normalised time per update step at rate 1) that makes one loop last duration
// seconds at steps_per_second update steps; 0 (no playback) for a duration that is not positive.
float player_step(float duration, float steps_per_second);
