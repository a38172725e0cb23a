// Lines: one flat colour (sent as the emission) times the line texture, faded by the transparency.
#include "common.glsl"

varying vec2 texcoord0;

void main()
{
    gl_FragColor = vec4(g_DatosMaterial.emission, g_DatosMaterial.transparency) * texture2D(shader_texture_ids[0], texcoord0);
}
