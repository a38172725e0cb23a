// Static meshes: clip-space position, plus world-space position and normal for per-pixel lighting.
#include "mesh_varyings.glsl"

uniform mat4 ModelViewProjectionMatrix;
uniform mat4 WorldMatrix;
uniform mat4 NormalMatrix; // transpose of the inverse of WorldMatrix

void main()
{
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
    world_position = (WorldMatrix * gl_Vertex).xyz;
    world_normal = (NormalMatrix * vec4(gl_Normal, 0.0)).xyz;
    texcoord0 = gl_MultiTexCoord0.xy;
    texcoord1 = gl_MultiTexCoord1.xy;
}
