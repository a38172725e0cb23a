// The environment's sharpest level in the direction of the fragment, tone mapped and encoded as
// the physically based surfaces are.
#ifdef GL_ARB_shader_texture_lod
#extension GL_ARB_shader_texture_lod : enable
#endif
#include "pbr_shading.glsl"

varying vec4 direction;

void main()
{
    vec3 d = normalize(direction.xyz / direction.w);
    gl_FragColor = vec4(linear_to_srgb(clamp(tone_map(prefiltered(d, 0.0)), 0.0, 1.0)), 1.0);
}
