// Meshes: textured surface times the diffuse colour, lit per pixel by the ambient colour and the scene's lights, plus the
// material's emission and specular highlights; the material transparency is the alpha.
#include "common.glsl"
#include "mesh_varyings.glsl"

void main()
{
    float normal_length = length(world_normal);
    vec3 normal = normal_length > 0.0 ? world_normal / normal_length : world_normal;
    vec4 surface = material_texture(texcoord0, texcoord1) * g_DatosMaterial.diffuse;
    vec3 diffuse;
    vec3 specular;
    surface_lighting(world_position, normal, diffuse, specular);
    vec3 color = surface.rgb * diffuse + g_DatosMaterial.specular * specular + g_DatosMaterial.emission;
    gl_FragColor = vec4(color, surface.a * g_DatosMaterial.transparency);
}
