// The one correspondence between a Blinn-Phong shininess and a metallic-roughness roughness, which
// the glTF writer and reader share so that a round trip keeps the exponent: the exponent whose
// highlight matches a GGX lobe of that roughness, n = 2 / r⁴ − 2 (α = r², n = 2 / α² − 2).
#pragma once

float roughness_from_shininess(float shininess); // in [0, 1]; a shininess of 0 (none) is roughness 1
float shininess_from_roughness(float roughness); // at most MAX_SHININESS
constexpr float MAX_SHININESS = 10000;
