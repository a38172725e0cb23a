#include "common.glsl"
#include <leaf.glsl>
#include "twice.glsl"
#include "fan.glsl"
#include "self.glsl"
#include "ping.glsl"
#include "missing.glsl"
#include   "leaf.glsl
