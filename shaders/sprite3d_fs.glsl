// Sprite quads: the image tinted by the sprite colour (sent as the emission), faded by the
// transparency.
#include "common.glsl"

varying vec2 texcoord0;

void main()
{
    vec4 texel = texture2D(shader_texture_ids[0], texcoord0);
    gl_FragColor = vec4(texel.rgb * g_DatosMaterial.emission, texel.a * g_DatosMaterial.transparency);
}
