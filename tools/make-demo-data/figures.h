// The animated figures shared between figures.cpp (the five simple ones) and spartan.cpp.
#pragma once
#include <cmath>

#include "figure_kit.h"

constexpr int FIGURE_KEYS = 61; // keys of every loop: 60 steps and the closing key
constexpr float TWO_PI = 6.2831853f;

// Where the demo puts each model (x, z and rotation about y in radians, used as given there); the
// figures turn to face the middle of the camera's orbit from there.
struct PLACEMENT {
    float x, z, rotation_y;
};
constexpr float ORBIT_CENTRE_X = 0, ORBIT_CENTRE_Z = -2;
inline float facing_yaw(PLACEMENT p) { return yaw_towards(p.x, p.z, p.rotation_y, ORBIT_CENTRE_X, ORBIT_CENTRE_Z); }

inline float ease(float t) { // smooth 0 to 1 over t in [0, 1], flat at both ends
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}
inline float swell(float phase, float cycles = 1) { return 0.5f - 0.5f * std::cos(TWO_PI * cycles * phase); }

bool write_spartan();
