#include "model/blinn_phong.h"

#include <algorithm>
#include <cmath>

float roughness_from_shininess(float shininess) {
    if (!(shininess > 0)) return 1; // also NaN
    return (float)std::pow(2.0 / (std::min(shininess, MAX_SHININESS) + 2.0), 0.25);
}

float shininess_from_roughness(float roughness) {
    if (!(roughness < 1)) return 0;
    const double r4 = std::pow(std::max((double)roughness, 0.0), 4.0);
    return r4 > 2 / (MAX_SHININESS + 2.0) ? (float)(2 / r4 - 2) : MAX_SHININESS;
}
