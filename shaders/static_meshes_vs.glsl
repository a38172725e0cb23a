// Static meshes: clip-space position, plus world-space position and normal for per-pixel lighting.
#include "mesh_varyings.glsl"

uniform mat4 ModelViewProjectionMatrix;
uniform mat4 WorldMatrix;
uniform mat4 NormalMatrix; // transpose of the inverse of WorldMatrix
#ifdef PHYSICALLY_BASED
attribute vec4 vertex_tangent; // xyz along +u, w the bitangent's sign; zero when the mesh has none
attribute vec4 vertex_colour;
#endif

void main()
{
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
    world_position = (WorldMatrix * gl_Vertex).xyz;
    world_normal = (NormalMatrix * vec4(gl_Normal, 0.0)).xyz;
    texcoord0 = gl_MultiTexCoord0.xy;
    texcoord1 = gl_MultiTexCoord1.xy;
#ifdef PHYSICALLY_BASED
    // The bitangent is made in the mesh's space and carried through the world matrix with the
    // tangent, so a mirroring matrix mirrors the frame with the surface.
    world_tangent = mat3(WorldMatrix) * vertex_tangent.xyz;
    world_bitangent = mat3(WorldMatrix) * (cross(gl_Normal, vertex_tangent.xyz) * vertex_tangent.w);
    vertex_color = vertex_colour;
#endif
}
